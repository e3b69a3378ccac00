#pragma once

#include "patch/path_size.h"

namespace halvint {

// The game's installation directory as the dialog locates it: written once
// before the worker starts, and handed to the worker as its argument.
extern char GameDirectory[kPathSize];

}  // namespace halvint

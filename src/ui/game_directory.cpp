#include "ui/game_directory.h"

namespace halvint {

char GameDirectory[kPathSize];

}  // namespace halvint

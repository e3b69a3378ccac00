// The common controls, taken from the system folder at run time: the library
// is none of the system's protected ones, so an import of it would be sought
// beside the program before the program could run a line.
#pragma once

namespace halvint {

// Registers the common-control window classes (ICC_WIN95_CLASSES), the
// progress bar's among them. False where the system folder lacks the
// library or its InitCommonControlsEx; the registration's own result goes
// unnoticed, as the dialog's creation tells.
bool RegisterCommonControls();

}  // namespace halvint

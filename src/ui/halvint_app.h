// The application object: registers the common controls, runs the progress
// dialog and lets the process end with it.
#pragma once

#include "ui/framework/application.h"

namespace halvint {

class CHalvintApp : public Application {
 public:
  ~CHalvintApp() override = default;
  // Always FALSE: once the dialog has ended there is nothing left to run.
  BOOL InitInstance() override;
};

}  // namespace halvint

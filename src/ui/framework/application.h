// The application object of a dialog-based program: one static instance,
// whose InitInstance the entry point calls once; the process ends when it
// returns.
#pragma once

#include <windows.h>

namespace halvint {

class Application {
 public:
  // The one application object registers itself here; the entry point finds it.
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The program's whole run. The base does nothing and returns TRUE.
  virtual BOOL InitInstance();
};

// The application's name, fixed by RunApplication before InitInstance runs:
// the executable's file name without directory and extension.
const char* ApplicationName();

// The entry point's work: sets the error mode, fixes the application name and
// calls InitInstance of the application object. Returns the process's exit
// code: 0 unless the run set one.
int RunApplication();
// The exit code RunApplication returns.
void SetExitCode(int code);

}  // namespace halvint

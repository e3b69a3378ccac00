#include "ui/framework/application.h"

#include "platform/system.h"
#include "ui/framework/app_name.h"

namespace halvint {
namespace {

Application* theApplication = nullptr;
int exitCode = 0;

// Static storage: message boxes may ask for it while the application runs,
// and it must not depend on the order of static construction.
char applicationName[MAX_PATH];

void FixApplicationName() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  Text name = ApplicationNameFromPath(path);
  lstrcpynA(applicationName, name, sizeof applicationName);
}

}  // namespace

Application::Application() { theApplication = this; }

Application::~Application() {
  if (theApplication == this) theApplication = nullptr;
}

BOOL Application::InitInstance() { return TRUE; }

const char* ApplicationName() { return applicationName; }

int RunApplication() {
  // Before anything else can load a library: the program's folder is
  // wherever the patch was unpacked.
  RestrictLibrarySearch();
  // No system error box of its own when a file operation meets, say, a drive
  // without a medium: the program reports what it must itself.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  FixApplicationName();
  if (theApplication != nullptr) theApplication->InitInstance();
  // A dialog-based program has nothing to run once InitInstance is done.
  return exitCode;
}

void SetExitCode(int code) { exitCode = code; }

}  // namespace halvint

// The entry point's work before the application object takes over.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "ui/framework/application.h"

namespace halvint {
namespace {

class WatchingApplication : public Application {
 public:
  BOOL InitInstance() override {
    ++calls;
    errorMode = GetErrorMode();
    name = ApplicationName();
    return FALSE;
  }
  int calls = 0;
  UINT errorMode = 0;
  std::string name;
};

TEST(ApplicationTest, EntryPointSetsTheErrorModeAndTheNameThenRunsInitInstanceOnce) {
  UINT before = GetErrorMode();
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  WatchingApplication application;

  RunApplication();

  EXPECT_EQ(application.calls, 1);
  // Added to what the process had, not in its place.
  EXPECT_EQ(application.errorMode, static_cast<UINT>(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS |
                                                     SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(application.name, "ui_win32_test");
  SetErrorMode(before);
}

}  // namespace
}  // namespace halvint

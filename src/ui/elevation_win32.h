// The elevation decision's services on Windows: the process's token, the
// check before the first write as the run makes it, and the start of this
// program again through the elevation prompt, in its own folder.
#pragma once

#include "platform/file_system.h"
#include "ui/elevation_decision.h"

namespace halvint {

class Win32ElevationServices final : public ElevationServices {
 public:
  // The checks before the run read through files, as the run itself does.
  explicit Win32ElevationServices(FileSystem& files) : files_(files) {}
  TokenElevation Token() override;
  OutcomeKind CheckBeforeRun(const char* gameDirectory) override;
  ElevatedStart StartElevatedCopy(const char* gameDirectory, std::uint32_t* exitCode) override;

 private:
  FileSystem& files_;
};

}  // namespace halvint

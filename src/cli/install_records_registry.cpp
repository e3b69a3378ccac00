#include "cli/install_records.h"
#include "platform/machine_registry.h"
#include "platform/system.h"

namespace halvint::cli {

InstallRecords FindInstallRecords(const std::string&) {
  InstallRecords found;
  found.source = DirectorySource::kRegistry;
  InstallRecord record;
  record.origin = std::string("HKEY_LOCAL_MACHINE\\") + kInstallKey + " (32-bit view), value " + kInstallValue;
  char value[512] = "";
  switch (ReadMachineRegistryText(kInstallKey, kInstallValue, value, sizeof value)) {
    case RegistryText::kMissing: record.problem = "not found"; break;
    case RegistryText::kRefused: record.problem = "not a string of at most 511 bytes"; break;
    case RegistryText::kTaken: record.directory = value; break;
  }
  found.records.push_back(record);
  return found;
}

}  // namespace halvint::cli

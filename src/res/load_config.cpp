// The image's load configuration, which the loader reads before the
// program's first instruction: its dependent-load flags make the libraries
// that the program's imports need come from the system folder, never from
// the folder the program was started in.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace halvint {

// The PE32+ layout up to SEHandlerCount (the size older x64 linkers wrote);
// every field but the two below stays at the loader's default, zero.
struct alignas(8) LoadConfig {
  std::uint32_t size;
  std::uint8_t before[74];
  std::uint16_t dependentLoadFlags;
  std::uint8_t after[32];
};
static_assert(offsetof(LoadConfig, dependentLoadFlags) == 78, "PE32+ DependentLoadFlags");
static_assert(sizeof(LoadConfig) == 112, "PE32+ load configuration up to SEHandlerCount");

}  // namespace halvint

// The name the loader's directory entry is pointed at after the link
// (cmake/pe-load-config.sh); "used" keeps the linker from dropping it.
extern "C" __attribute__((used)) const halvint::LoadConfig _load_config_used = {
    sizeof(halvint::LoadConfig), {}, LOAD_LIBRARY_SEARCH_SYSTEM32, {}};

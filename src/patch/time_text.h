// A time the run log and the receipts keep (seconds since 1970, UTC) as a
// reader sees it.
#pragma once

#include <cstdint>
#include <string>

namespace halvint {

// "2027-01-04 21:21:50 UTC"; unknown where the time cannot be shown.
std::string UtcTimeText(std::int64_t seconds, const char* unknown);

}  // namespace halvint

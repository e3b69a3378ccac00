// JSON output for scripts: fields in the order they are set, UTF-8 text.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

namespace halvint::cli {

using Json = nlohmann::ordered_json;

// One object on one line. Bytes that are no UTF-8 become U+FFFD rather
// than ending the output.
inline void PrintJson(std::ostream& out, const Json& value) {
  out << value.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  out.flush();
}

}  // namespace halvint::cli

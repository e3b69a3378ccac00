// JSON output for scripts: one object on one line, fields in the order they
// are set, UTF-8 text. Every command's --json goes through here.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace halvint::cli {

using Json = nlohmann::ordered_json;

// A value as the tool writes it: no spaces, and bytes that are no UTF-8
// become U+FFFD rather than ending the output.
inline std::string JsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One object on one line.
inline void PrintJson(std::ostream& out, const Json& value) {
  out << JsonText(value) << "\n";
  out.flush();
}

// One object on one line, as PrintJson writes it, with one array among its
// fields written element by element, so that a long list never stands whole
// in memory: the fields of head, the array, then the fields of tail.
class JsonArrayStream {
 public:
  JsonArrayStream(std::ostream& out, const Json& head, const char* arrayName) : out_(out) {
    std::string text = JsonText(head);
    text.pop_back();  // its closing brace: the array follows
    out_ << text << (text.size() > 1 ? "," : "") << Json(arrayName).dump() << ":[";
  }
  void Add(const Json& element) {
    out_ << (first_ ? "" : ",") << JsonText(element);
    first_ = false;
  }
  // An element written by the caller, as one JSON value, behind the stream returned.
  std::ostream& Element() {
    out_ << (first_ ? "" : ",");
    first_ = false;
    return out_;
  }
  // lineEnd false: the object is itself an element of another (Element).
  void Finish(const Json& tail, bool lineEnd = true) {
    std::string text = JsonText(tail);
    out_ << "]" << (text.size() > 2 ? "," + text.substr(1) : std::string("}")) << (lineEnd ? "\n" : "");
    out_.flush();
  }

 private:
  std::ostream& out_;
  bool first_ = true;
};

}  // namespace halvint::cli

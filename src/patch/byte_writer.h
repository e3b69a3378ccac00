// Fields of a file format appended to a buffer in order, little-endian, as
// the receipts and the patch manifest lay them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_order.h"

namespace halvint {

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>* out) : out_(*out) {}
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreU32(b, v);
    Bytes(b, 4);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // A label of the patch: its length in one byte, then its bytes.
  void Label(const std::string& text) {
    U8(static_cast<std::uint8_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  void I64(std::int64_t v) {
    U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
    U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace halvint

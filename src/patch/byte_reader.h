// Fields of a file format read from a buffer in order, little-endian: the
// counterpart of ByteWriter. Once a read runs past the end, it and every
// later one fail (nullptr, or zero), so a decoder may read a run of fields
// and ask ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/byte_order.h"

namespace halvint {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  // Where the next field begins, from the start of the buffer.
  std::size_t At() const { return at_; }
  std::size_t left() const { return n_ - at_; }
  const std::uint8_t* Take(std::size_t n) {
    if (!ok_ || n > n_ - at_) {
      ok_ = false;
      return nullptr;
    }
    const std::uint8_t* p = p_ + at_;
    at_ += n;
    return p;
  }
  void Bytes(void* out, std::size_t n) {
    const std::uint8_t* p = Take(n);
    if (p) std::memcpy(out, p, n);
  }
  // A digest or any other array of bytes.
  template <typename Array>
  void Digest(Array* d) {
    Bytes(d->data(), d->size());
  }
  // A label as ByteWriter::Label lays it out; false past the end.
  bool Label(std::string* text) {
    const std::uint8_t n = U8();
    const std::uint8_t* p = Take(n);
    if (p == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(p), n);
    return true;
  }
  std::uint8_t U8() {
    const std::uint8_t* p = Take(1);
    return p ? *p : 0;
  }
  std::uint16_t U16() {
    const std::uint8_t* p = Take(2);
    return p ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : 0;
  }
  std::uint32_t U32() {
    const std::uint8_t* p = Take(4);
    return p ? LoadU32(p) : 0;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() {
    const std::uint8_t* p = Take(8);
    return p ? LoadI64(p) : 0;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace halvint

// Linked into the test programs that need a record's buffer to be refused:
// every array of a gigabyte or more asked for without exceptions, the way a
// record's buffer is asked for, comes back empty; everything else is
// allocated as usual.
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kRefusedSize = std::size_t{1} << 30;
}

// An array of exactly this many bytes cannot be had either way; 0: none.
std::size_t g_refusedArraySize = 0;

void* operator new[](std::size_t size) {
  if (size != 0 && size == g_refusedArraySize) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size >= kRefusedSize || (size != 0 && size == g_refusedArraySize)) return nullptr;
  return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

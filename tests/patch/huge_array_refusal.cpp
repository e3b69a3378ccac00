// Linked into the test programs that need a record's buffer to be refused:
// every array of a gigabyte or more asked for without exceptions, the way a
// record's buffer is asked for, comes back empty; everything else is
// allocated as usual.
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kRefusedSize = std::size_t{1} << 30;
}

// Arrays of exactly these many bytes cannot be had either way; 0: none.
std::size_t g_refusedArraySize = 0;
std::size_t g_alsoRefusedArraySize = 0;

namespace {
bool Refused(std::size_t size) { return size != 0 && (size == g_refusedArraySize || size == g_alsoRefusedArraySize); }
}  // namespace

void* operator new[](std::size_t size) {
  if (Refused(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size >= kRefusedSize || Refused(size)) return nullptr;
  return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

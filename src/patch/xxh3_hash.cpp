#include "patch/xxh3_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace halvint {
namespace {

XXH3_state_t* State(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

Xxh3Hash::Xxh3Hash() : state_(XXH3_createState()) {
  if (state_ && XXH3_128bits_reset(State(state_)) != XXH_OK) {
    XXH3_freeState(State(state_));
    state_ = nullptr;
  }
}

Xxh3Hash::~Xxh3Hash() {
  if (state_) XXH3_freeState(State(state_));
}

void Xxh3Hash::Update(const void* bytes, std::size_t n) {
  if (state_ && n > 0) XXH3_128bits_update(State(state_), bytes, n);
}

Xxh3Digest Xxh3Hash::Finish() const {
  Xxh3Digest digest{};
  if (!state_) return digest;
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(State(state_)));
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = canonical.digest[i];
  return digest;
}

}  // namespace halvint

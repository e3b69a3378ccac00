#include "patch/patch_digest_pass.h"

#include <algorithm>
#include <new>

#include "archive/archive_format.h"

namespace halvint {
namespace {

constexpr std::uint32_t kPiece = 1u << 20;

}  // namespace

void PatchDigestPass::Saw(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
  if (failed_ || offset + n <= at_) return;
  if (offset > at_ && !ReadUpTo(offset)) return;
  const std::int64_t skip = at_ - offset;
  hash_.Update(bytes + skip, static_cast<std::size_t>(n - skip));
  at_ = offset + n;
}

bool PatchDigestPass::ReadUpTo(std::int64_t offset) {
  if (!piece_) piece_.reset(new (std::nothrow) std::uint8_t[kPiece]);
  // The record format's offsets end at 2 GiB: a file whose unread part
  // begins past them is not named, as no record there could be merged.
  if (!piece_ || at_ > kMaxOffset || files_.Seek(file_, at_) != at_)
    failed_ = true;
  while (!failed_ && (offset < 0 || at_ < offset)) {
    const std::uint32_t want =
        offset < 0 ? kPiece : static_cast<std::uint32_t>(std::min<std::int64_t>(kPiece, offset - at_));
    std::uint32_t got = 0;
    // A read may fall short before the end; only nothing read is the end.
    if (!files_.Read(file_, piece_.get(), want, &got)) failed_ = true;
    if (failed_ || got == 0) break;
    hash_.Update(piece_.get(), got);
    at_ += got;
  }
  return !failed_ && (offset < 0 || at_ >= offset);
}

bool PatchDigestPass::Finish(PatchIdentity* identity) {
  if (!hash_.Ready() || !ReadUpTo(-1)) return false;
  *identity = MakePatchIdentity(hash_.Finish(), static_cast<std::uint64_t>(at_));
  return true;
}

}  // namespace halvint

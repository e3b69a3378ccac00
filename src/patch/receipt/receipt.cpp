#include "patch/receipt/receipt.h"

#include <cstring>
#include <limits>

#include "archive/byte_order.h"
#include "patch/byte_reader.h"
#include "patch/byte_writer.h"
#include "patch/manifest/manifest.h"

namespace halvint {
namespace {

constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

std::string PatchLabels::*const kLabels[] = {&PatchLabels::name, &PatchLabels::fromVersion,
                                             &PatchLabels::toVersion};

}  // namespace

bool EncodeReceipt(const Receipt& receipt, std::vector<std::uint8_t>* bytes) {
  const ArchiveChange& a = receipt.archive;
  if (receipt.hasArchive && (a.tailBefore.size() > kMaxCount || a.keys.size() > kMaxCount / 16)) return false;
  if (receipt.files.size() > kMaxCount) return false;
  if (receipt.version < kReceiptOldestVersion || receipt.version > kReceiptVersion) return false;
  for (const ChangedFile& f : receipt.files)
    if (f.path.size() > 0xFFFF) return false;
  const bool labelled = receipt.version >= kReceiptLabelsVersion;
  for (const auto label : kLabels)
    if (labelled && !IsManifestLabel(receipt.patch.*label)) return false;

  bytes->clear();
  ByteWriter w(bytes);
  w.Bytes(kReceiptMagic, sizeof kReceiptMagic);
  w.U8(static_cast<std::uint8_t>('0' + receipt.version));
  w.U32(0);  // the length, set below
  w.U32(receipt.complete ? kReceiptComplete : kReceiptBegun);
  w.I64(receipt.time);
  w.Bytes(receipt.patchIdentity.data(), receipt.patchIdentity.size());
  w.Bytes(receipt.looseFileList.data(), receipt.looseFileList.size());
  w.U32(receipt.hasArchive ? kReceiptHasArchive : 0);
  for (const auto label : kLabels) {
    if (!labelled) break;
    w.Label(receipt.patch.*label);
  }
  if (receipt.hasArchive) {
    w.I32(a.lengthBefore);
    w.Bytes(a.headerBefore, sizeof a.headerBefore);
    w.Bytes(a.recordBlockBefore, sizeof a.recordBlockBefore);
    w.I32(a.appendOffset);
    w.U32(static_cast<std::uint32_t>(a.tailBefore.size()));
    w.Bytes(a.tailBefore.data(), a.tailBefore.size());
    w.U32(static_cast<std::uint32_t>(a.keys.size()));
    for (const RecordKey& key : a.keys) w.Bytes(key.bytes, sizeof key.bytes);
    w.I32(a.lengthAfter);
    w.Bytes(a.after.data(), a.after.size());
  }
  w.U32(static_cast<std::uint32_t>(receipt.files.size()));
  for (const ChangedFile& f : receipt.files) {
    w.U8(static_cast<std::uint8_t>(f.kind));
    w.U8(static_cast<std::uint8_t>(f.action));
    w.U8(static_cast<std::uint8_t>(f.kept));
    w.U8(0);
    w.I64(f.size);
    w.Bytes(f.written.data(), f.written.size());
    w.U16(static_cast<std::uint16_t>(f.path.size()));
    w.Bytes(f.path.data(), f.path.size());
  }
  if (bytes->size() + kReceiptCheckSize > kMaxCount) return false;
  StoreU32(bytes->data() + 8, static_cast<std::uint32_t>(bytes->size() + kReceiptCheckSize));
  w.Bytes(Sha256Of(bytes->data(), bytes->size()).data(), Sha256Of(bytes->data(), bytes->size()).size());
  return true;
}

const char* DescribeReceiptFault(ReceiptFault fault) {
  switch (fault) {
    case ReceiptFault::kNone: return "valid";
    case ReceiptFault::kTooShort: return "too short to be a receipt";
    case ReceiptFault::kMagic: return "not a receipt this program knows (wrong magic or version)";
    case ReceiptFault::kLength: return "its recorded length is not the file's: it was cut short or extended";
    case ReceiptFault::kCheckValue: return "its check value does not match: it is damaged";
    case ReceiptFault::kState: return "its state is neither begun nor complete";
    case ReceiptFault::kField: return "a field runs past its end or holds an impossible value";
  }
  return "unknown";
}

ReceiptFault DecodeReceipt(const std::uint8_t* bytes, std::size_t n, Receipt* receipt) {
  if (n < static_cast<std::size_t>(kReceiptFixedSize + 4 + kReceiptCheckSize)) return ReceiptFault::kTooShort;
  const int version = bytes[sizeof kReceiptMagic] - '0';
  if (std::memcmp(bytes, kReceiptMagic, sizeof kReceiptMagic) != 0 || version < kReceiptOldestVersion ||
      version > kReceiptVersion)
    return ReceiptFault::kMagic;
  if (LoadU32(bytes + 8) != n) return ReceiptFault::kLength;
  const std::size_t body = n - kReceiptCheckSize;
  const Sha256Digest check = Sha256Of(bytes, body);
  if (std::memcmp(check.data(), bytes + body, check.size()) != 0) return ReceiptFault::kCheckValue;

  Receipt r;
  r.version = static_cast<std::uint8_t>(version);
  ByteReader in(bytes + 12, body - 12);
  std::uint32_t state = in.U32();
  if (state != kReceiptBegun && state != kReceiptComplete) return ReceiptFault::kState;
  r.complete = state == kReceiptComplete;
  r.time = in.I64();
  in.Digest(&r.patchIdentity);
  in.Digest(&r.looseFileList);
  std::uint32_t flags = in.U32();
  if (flags & ~kReceiptHasArchive) return ReceiptFault::kField;
  r.hasArchive = (flags & kReceiptHasArchive) != 0;
  for (const auto label : kLabels) {
    if (r.version < kReceiptLabelsVersion) break;
    if (!in.Label(&(r.patch.*label)) || !IsManifestLabel(r.patch.*label)) return ReceiptFault::kField;
  }
  if (r.hasArchive) {
    ArchiveChange& a = r.archive;
    a.lengthBefore = in.I32();
    in.Bytes(a.headerBefore, sizeof a.headerBefore);
    in.Bytes(a.recordBlockBefore, sizeof a.recordBlockBefore);
    a.appendOffset = in.I32();
    std::uint32_t tail = in.U32();
    if (a.lengthBefore < 0 || a.appendOffset < 0 || tail > in.left()) return ReceiptFault::kField;
    if (tail != 0 && static_cast<std::int64_t>(a.appendOffset) + tail != a.lengthBefore) return ReceiptFault::kField;
    const std::uint8_t* t = in.Take(tail);
    if (t) a.tailBefore.assign(t, t + tail);
    std::uint32_t keys = in.U32();
    if (keys > in.left() / 16) return ReceiptFault::kField;
    a.keys.resize(keys);
    for (RecordKey& key : a.keys) in.Bytes(key.bytes, sizeof key.bytes);
    a.lengthAfter = in.I32();
    in.Digest(&a.after);
    if (r.complete && a.lengthAfter < 0) return ReceiptFault::kField;
  }
  std::uint32_t files = in.U32();
  if (!in.ok() || files > in.left() / kReceiptFileFixedSize) return ReceiptFault::kField;
  r.files.resize(files);
  for (ChangedFile& f : r.files) {
    std::uint8_t kind = in.U8(), action = in.U8(), kept = in.U8(), zero = in.U8();
    if (kind > 1 || action > 2 || kept > 2 || zero != 0 || (kept != 0 && action != 1)) return ReceiptFault::kField;
    f.kind = static_cast<ChangedFileKind>(kind);
    f.action = static_cast<FileAction>(action);
    f.kept = static_cast<KeptAs>(kept);
    f.size = in.I64();
    in.Digest(&f.written);
    std::uint16_t length = in.U16();
    const std::uint8_t* path = in.Take(length);
    if (!path || length == 0 || f.size < 0) return ReceiptFault::kField;
    f.path.assign(reinterpret_cast<const char*>(path), length);
  }
  if (!in.ok() || in.left() != 0) return ReceiptFault::kField;
  *receipt = std::move(r);
  return ReceiptFault::kNone;
}

}  // namespace halvint

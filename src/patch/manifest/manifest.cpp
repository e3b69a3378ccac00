#include "patch/manifest/manifest.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "archive/byte_order.h"
#include "patch/byte_reader.h"
#include "patch/byte_writer.h"
#include "patch/manifest/manifest_format.h"
#include "patch/patch_folder.h"
#include "platform/path_text.h"
#include "platform/owned_file.h"

namespace halvint {
namespace {

Xxh3Digest CheckValue(const std::uint8_t* bytes, std::size_t n) {
  Xxh3Hash hash;
  hash.Update(bytes, n);
  return hash.Finish();
}

bool Fail(ManifestFault* fault, ManifestState state, std::size_t offset, const std::string& what) {
  fault->state = state;
  fault->offset = offset;
  fault->what = what;
  return false;
}

bool Damaged(ManifestFault* fault, std::size_t offset, const std::string& what) {
  return Fail(fault, ManifestState::kDamaged, offset, what);
}

// Whether UTF-8 is well formed: lead bytes with their continuation bytes.
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (n == 2 && lead < 0xC2) || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool ReadLabel(ByteReader& in, const char* which, std::string* label, ManifestFault* fault) {
  const std::size_t at = in.At();
  if (!in.Label(label)) return Damaged(fault, at, std::string("the ") + which + " runs past the end");
  if (!IsManifestLabel(*label))
    return Damaged(fault, at, std::string("the ") + which + " is not UTF-8 of at most 32 characters");
  return true;
}

bool ReadFile(ByteReader& in, std::uint32_t index, ManifestFile* file, ManifestFault* fault) {
  const std::size_t at = in.At();
  const std::string which = "file entry " + std::to_string(index + 1);
  const std::uint8_t* p = in.Take(kManifestFileEntryFixedSize);
  if (p == nullptr) return Damaged(fault, at, which + " runs past the end");
  if (p[0] > static_cast<std::uint8_t>(ManifestFileKind::kInstaller))
    return Damaged(fault, at, which + ": kind " + std::to_string(p[0]) + " is unknown");
  file->kind = static_cast<ManifestFileKind>(p[0]);
  if (p[1] > 1 || (p[1] == 1 && file->kind != ManifestFileKind::kLooseFile))
    return Damaged(fault, at + 1, which + ": the replacing mark is " + std::to_string(p[1]));
  file->replaces = p[1] == 1;
  const std::size_t pathLength = static_cast<std::size_t>(p[2]) | static_cast<std::size_t>(p[3]) << 8;
  if (pathLength == 0) return Damaged(fault, at + 2, which + ": its path is empty");
  file->size = LoadI64(p + 4);
  if (file->size < 0) return Damaged(fault, at + 4, which + ": its size is negative");
  std::memcpy(file->hash.data(), p + 12, file->hash.size());
  std::memcpy(file->baseHash.data(), p + 28, file->baseHash.size());
  if (!file->replaces && file->baseHash != Xxh3Digest{})
    return Damaged(fault, at + 28, which + ": a base's hash for a file that replaces none");
  const std::uint8_t* path = in.Take(pathLength);
  if (path == nullptr) return Damaged(fault, at + 44, which + ": its path runs past the end");
  file->path.assign(reinterpret_cast<const char*>(path), pathLength);
  if (!IsUtf8(file->path)) return Damaged(fault, at + 44, which + ": its path is not UTF-8");
  return true;
}

}  // namespace

const char* DescribeManifestFileKind(ManifestFileKind kind) {
  switch (kind) {
    case ManifestFileKind::kLooseFile: return "loose file";
    case ManifestFileKind::kLauncher: return "launcher";
    case ManifestFileKind::kUpdater: return "updater";
    case ManifestFileKind::kPatchRecords: return "patch records";
    case ManifestFileKind::kInstaller: return "installer";
  }
  return "unknown";
}

std::size_t Utf8Characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool IsManifestLabel(const std::string& text) {
  return text.size() <= kManifestLabelBytes && IsUtf8(text) && Utf8Characters(text) <= kManifestLabelCharacters;
}

std::vector<std::uint8_t> EncodeManifest(const PatchManifest& manifest) {
  std::vector<std::uint8_t> bytes;
  ByteWriter out(&bytes);
  out.Bytes(kManifestMagic, sizeof kManifestMagic);
  out.U32(kManifestVersion);
  out.U32(0);  // the length, once known
  out.U32(static_cast<std::uint32_t>(manifest.files.size()));
  out.U32(static_cast<std::uint32_t>(manifest.neededKeys.size()));
  out.Label(manifest.name);
  out.Label(manifest.fromVersion);
  out.Label(manifest.toVersion);
  for (const ManifestFile& file : manifest.files) {
    out.U8(static_cast<std::uint8_t>(file.kind));
    out.U8(file.replaces ? 1 : 0);
    out.U16(static_cast<std::uint16_t>(file.path.size()));
    out.I64(file.size);
    out.Bytes(file.hash.data(), file.hash.size());
    const Xxh3Digest none{};
    out.Bytes(file.replaces ? file.baseHash.data() : none.data(), none.size());
    out.Bytes(file.path.data(), file.path.size());
  }
  for (const RecordKey& key : manifest.neededKeys) out.Bytes(key.bytes, sizeof key.bytes);
  StoreU32(&bytes[12], static_cast<std::uint32_t>(bytes.size() + kManifestCheckSize));
  const Xxh3Digest check = CheckValue(bytes.data(), bytes.size());
  out.Bytes(check.data(), check.size());
  return bytes;
}

bool DecodeManifest(const std::uint8_t* bytes, std::size_t size, PatchManifest* manifest, ManifestFault* fault) {
  *manifest = PatchManifest();
  *fault = ManifestFault();
  // The fixed part: the header, three empty labels and the check value.
  if (size < kManifestHeaderSize + 3 + kManifestCheckSize)
    return Damaged(fault, 0, "it is " + std::to_string(size) + " bytes, shorter than any manifest");
  if (std::memcmp(bytes, kManifestMagic, sizeof kManifestMagic) != 0)
    return Damaged(fault, 0, "its magic is not HVPMANIF");
  const std::uint32_t version = LoadU32(bytes + 8);
  if (version != kManifestVersion)
    return Fail(fault, ManifestState::kUnknownVersion, 8, "format version " + std::to_string(version) + " is unknown");
  if (LoadU32(bytes + 12) != size)
    return Damaged(fault, 12, "its length field says " + std::to_string(LoadU32(bytes + 12)) + " bytes, the file has " +
                                  std::to_string(size));
  const std::size_t body = size - kManifestCheckSize;
  const Xxh3Digest check = CheckValue(bytes, body);
  if (std::memcmp(check.data(), bytes + body, check.size()) != 0)
    return Damaged(fault, body, "its check value does not match");

  const std::uint32_t fileCount = LoadU32(bytes + 16);
  const std::uint32_t keyCount = LoadU32(bytes + 20);
  ByteReader in(bytes, body);
  in.Take(kManifestHeaderSize);
  if (!ReadLabel(in, "name", &manifest->name, fault) ||
      !ReadLabel(in, "from-version", &manifest->fromVersion, fault) ||
      !ReadLabel(in, "to-version", &manifest->toVersion, fault))
    return false;
  // Each entry takes its fixed part at least: a count that cannot fit is
  // refused before anything is reserved for it.
  if (fileCount > (body - in.At()) / kManifestFileEntryFixedSize)
    return Damaged(fault, 16, std::to_string(fileCount) + " file entries cannot fit");
  manifest->files.resize(fileCount);
  for (std::uint32_t i = 0; i < fileCount; ++i)
    if (!ReadFile(in, i, &manifest->files[i], fault)) return false;
  const std::size_t keysAt = in.At();
  if (keyCount != (body - keysAt) / kManifestKeySize || (body - keysAt) % kManifestKeySize != 0)
    return Damaged(fault, keysAt, std::to_string(keyCount) + " keys do not fill the " + std::to_string(body - keysAt) +
                                      " bytes before the check value");
  manifest->neededKeys.resize(keyCount);
  for (std::uint32_t i = 0; i < keyCount; ++i) {
    const std::uint8_t* key = in.Take(kManifestKeySize);
    std::memcpy(manifest->neededKeys[i].bytes, key, kManifestKeySize);
    if (i > 0 && std::memcmp(manifest->neededKeys[i - 1].bytes, key, kManifestKeySize) >= 0)
      return Damaged(fault, keysAt + i * kManifestKeySize, "key " + std::to_string(i + 1) + " is not above the one before it");
  }
  return true;
}

std::string ManifestPath(const std::string& patchFolder) {
  const std::string folder = patchFolder.empty() ? std::string(".") : patchFolder;
  return JoinPath(JoinPath(folder, kPatchManifestFolder), kPatchManifestName);
}

ManifestState ReadManifest(FileSystem& files, const std::string& patchFolder, PatchManifest* manifest,
                           ManifestFault* fault) {
  *manifest = PatchManifest();
  *fault = ManifestFault();
  const std::string path = ManifestPath(patchFolder);
  if (!files.Exists(path.c_str())) {
    fault->state = ManifestState::kNone;
    return fault->state;
  }
  OwnedFile owned(files, files.OpenExclusiveRead(path.c_str()));
  const FileHandle handle = owned.get();
  if (handle == kInvalidFileHandle) {
    Fail(fault, ManifestState::kUnreadable, 0, "it cannot be opened");
    return fault->state;
  }
  const std::int64_t size = files.FileSize(handle);
  std::vector<std::uint8_t> bytes;
  bool read = false;
  // A manifest lists each file in under a hundred bytes and each key in 16:
  // far below this, which keeps a damaged file from asking for any memory.
  constexpr std::int64_t kLargest = std::int64_t{1} << 30;
  if (size >= 0 && size < kLargest) {
    try {
      bytes.resize(static_cast<std::size_t>(size));
      std::uint32_t got = 0;
      read = size == 0 || (files.ReadAt(handle, 0, bytes.data(), static_cast<std::uint32_t>(size), &got) &&
                           got == static_cast<std::uint32_t>(size));
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  if (!read) {
    Fail(fault, ManifestState::kUnreadable, 0, "it cannot be read");
    return fault->state;
  }
  DecodeManifest(bytes.data(), bytes.size(), manifest, fault);
  return fault->state;
}

bool HashFileXxh3(FileSystem& files, const std::string& path, Xxh3Digest* hash, std::int64_t* size) {
  *size = 0;
  OwnedFile owned(files, files.OpenExclusiveRead(path.c_str()));
  const FileHandle handle = owned.get();
  if (handle == kInvalidFileHandle) return false;
  Xxh3Hash state;
  bool ok = state.Ready();
  // No larger than the file and a byte, and left unfilled: a mebibyte
  // cleared for each of 3,000 small loose files cost a sixth of a run.
  constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  const std::int64_t known = files.FileSize(handle);
  const std::uint32_t capacity = static_cast<std::uint32_t>(known >= 0 ? std::min(known + 1, kPiece) : kPiece);
  std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[capacity]);
  if (!piece) ok = false;
  for (;;) {
    std::uint32_t got = 0;
    if (!ok || !files.Read(handle, piece.get(), capacity, &got)) {
      ok = false;
      break;
    }
    state.Update(piece.get(), got);
    *size += got;
    // A read of a file falls short only at its end.
    if (got < capacity) break;
  }
  if (ok) *hash = state.Finish();
  return ok;
}

}  // namespace halvint

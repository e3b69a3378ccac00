#include "sample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace halvint::sample {
namespace {

constexpr std::uint64_t kMaxOffset = 0x7FFFFFFF;
constexpr std::uint32_t kRecordHeader = 32;
constexpr std::size_t kNoiseSize = 1 << 16;
const char kMarker[] = ".halvint-sample";

// An invertible 64-bit mix: distinct inputs give distinct outputs, so keys
// built from distinct indices can never collide.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

struct Key {
  std::uint8_t bytes[16];
};

Key KeyOf(std::uint64_t index, std::uint64_t seed) {
  Key key;
  std::uint64_t high = Mix(index ^ Mix(seed));
  std::uint64_t low = Mix(index + seed * 0x9E3779B97F4A7C15ULL + 1);
  for (int i = 0; i < 8; ++i) {
    key.bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    key.bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return key;
}

// Writes through a large buffer; the first failure sticks.
class Writer {
 public:
  explicit Writer(const fs::path& path) : file_(std::fopen(path.string().c_str(), "wb")) { buffer_.reserve(kSize); }
  ~Writer() { Close(); }
  bool ok() const { return file_ != nullptr && ok_; }
  std::uint64_t written() const { return written_; }

  void Put(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written_ += n;
    if (n > 0) holeAtEnd_ = false;
    if (buffer_.size() + n > kSize) Drain();
    if (n >= kSize) {
      Raw(bytes, n);
      return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + n);
  }
  // Leaves n bytes as a hole: they read as zeros and, where the file system
  // allows, take no disk. Bytes put later end the hole.
  void Skip(std::uint64_t n) {
    written_ += n;
    Drain();
    if (file_ && ok_ && std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0) ok_ = false;
    holeAtEnd_ = n > 0;
  }
  void PutU32(std::uint32_t v) {
    std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    Put(b, 4);
  }
  bool Close() {
    if (!file_) return false;
    Drain();
    // A hole at the very end gives the file no length: its last byte, a zero, is written.
    if (holeAtEnd_ && ok_ && (std::fseek(file_, -1, SEEK_CUR) != 0 || std::fputc(0, file_) == EOF)) ok_ = false;
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
  }

 private:
  static constexpr std::size_t kSize = 8u << 20;
  void Drain() {
    if (!buffer_.empty()) Raw(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void Raw(const std::uint8_t* data, std::size_t n) {
    if (file_ && ok_ && std::fwrite(data, 1, n, file_) != n) ok_ = false;
  }
  std::FILE* file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  bool ok_ = true;
  bool holeAtEnd_ = false;
};

// Record data: a slice of a block of seeded noise that starts where the
// record's own number says, so records differ without costing a generator
// call per byte.
class DataSource {
 public:
  DataSource(std::mt19937_64& random, bool sparse) : noise_(kNoiseSize), sparse_(sparse) {
    for (std::uint8_t& b : noise_) b = static_cast<std::uint8_t>(random());
  }
  void Put(Writer& out, std::uint64_t tag, std::uint32_t length) const {
    if (sparse_) {
      out.Skip(length);
      return;
    }
    std::size_t at = static_cast<std::size_t>(Mix(tag) % kNoiseSize);
    while (length > 0) {
      std::size_t n = std::min<std::size_t>(length, kNoiseSize - at);
      out.Put(noise_.data() + at, n);
      length -= static_cast<std::uint32_t>(n);
      at = 0;
    }
  }

 private:
  std::vector<std::uint8_t> noise_;
  bool sparse_;
};

struct Record {
  std::uint64_t keyIndex;
  std::uint32_t length;
  std::uint32_t sizeBound;
  std::uint64_t tag;  // chooses the data
};

void PutRecord(Writer& out, const DataSource& data, const Record& r, std::uint64_t seed) {
  static const std::uint8_t kMagic[4] = {0x19, 0x80, 0x10, 0x13};
  out.Put(kMagic, 4);
  Key key = KeyOf(r.keyIndex, seed);
  out.Put(key.bytes, 16);
  out.PutU32(static_cast<std::uint32_t>(Mix(r.tag ^ 0x5A5A)));  // the uninterpreted field
  out.PutU32(r.sizeBound);
  out.PutU32(r.length);
  data.Put(out, r.tag, r.length);
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

bool WriteSample(const SampleLayout& shape, const std::string& rootText, SampleSummary* summary, std::string* error) {
  if (shape.archiveRecords == 0) return Fail(error, "an archive needs at least one record");
  if (shape.dataSize == 0) return Fail(error, "records need at least one data byte");
  if (shape.fileInfoSize == 0) return Fail(error, "the file-info block needs at least one data byte");
  if (shape.overlapPercent > 100) return Fail(error, "the overlap is a percentage, 0 to 100");

  std::mt19937_64 random(shape.seed);
  auto lengthOf = [&]() -> std::uint32_t {
    if (shape.fixedLength) return shape.dataSize;
    std::uint32_t low = std::max<std::uint32_t>(1, shape.dataSize / 2);
    std::uint32_t high = shape.dataSize + shape.dataSize / 2;
    return low + static_cast<std::uint32_t>(random() % (high - low + 1));
  };
  // Now and then a bound above the length, which readers must accept.
  auto boundOf = [&](std::uint32_t length) -> std::uint32_t {
    std::uint64_t bound = length + ((random() % 4 == 0) ? random() % 64 : 0);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, kMaxOffset));
  };

  // The archive's records, then the patch's, all decided before anything is written.
  std::vector<Record> archive(shape.archiveRecords);
  std::uint64_t end = 48 + 12;
  for (std::uint32_t i = 0; i < shape.archiveRecords; ++i) {
    std::uint32_t length = lengthOf();
    archive[i] = {i, length, boundOf(length), i};
    end += kRecordHeader + static_cast<std::uint64_t>(length);
  }
  std::uint64_t archiveBytes = end + 20 + shape.fileInfoSize;
  if (archiveBytes > kMaxOffset) return Fail(error, "the archive would not stay below 2 GiB");

  std::uint32_t overlap = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(shape.patchRecords) * shape.overlapPercent / 100, shape.archiveRecords));
  std::uint32_t fresh = shape.patchRecords - overlap;
  if (fresh == 0 && shape.duplicates > 0) return Fail(error, "duplicates repeat new keys, and there are none");

  std::vector<Record> patch;
  patch.reserve(static_cast<std::size_t>(shape.patchRecords) + shape.duplicates);
  {
    // Distinct archive keys for the overlap: the front of a partial shuffle.
    std::vector<std::uint32_t> indices(shape.archiveRecords);
    for (std::uint32_t i = 0; i < shape.archiveRecords; ++i) indices[i] = i;
    for (std::uint32_t i = 0; i < overlap; ++i) {
      std::uint32_t j = i + static_cast<std::uint32_t>(random() % (shape.archiveRecords - i));
      std::swap(indices[i], indices[j]);
      std::uint32_t length = lengthOf();
      patch.push_back({indices[i], length, boundOf(length), (1ULL << 40) + patch.size()});
    }
  }
  for (std::uint32_t i = 0; i < fresh; ++i) {
    std::uint32_t length = lengthOf();
    patch.push_back({static_cast<std::uint64_t>(shape.archiveRecords) + i, length, boundOf(length),
                     (1ULL << 40) + patch.size()});
  }
  for (std::uint32_t i = 0; i < shape.duplicates; ++i) {
    std::uint32_t length = lengthOf();
    std::uint64_t repeated = shape.archiveRecords + random() % fresh;
    patch.push_back({repeated, length, boundOf(length), (1ULL << 40) + patch.size()});
  }
  std::shuffle(patch.begin(), patch.end(), random);
  // Stable, so that of a repeated key the record that lies last stays last.
  if (shape.patchInKeyOrder)
    std::stable_sort(patch.begin(), patch.end(), [&](const Record& a, const Record& b) {
      Key x = KeyOf(a.keyIndex, shape.seed), y = KeyOf(b.keyIndex, shape.seed);
      return std::memcmp(x.bytes, y.bytes, sizeof x.bytes) < 0;
    });

  // What a complete merge appends: each new key once, with the record that
  // lies last in the patch file.
  std::vector<std::uint32_t> lastLength(fresh, 0);
  for (const Record& r : patch)
    if (r.keyIndex >= shape.archiveRecords) lastLength[r.keyIndex - shape.archiveRecords] = r.length;
  std::uint64_t growth = 0;
  for (std::uint32_t length : lastLength) growth += kRecordHeader + static_cast<std::uint64_t>(length);
  if (archiveBytes + growth > kMaxOffset && !shape.pastLimit)
    return Fail(error, "the archive would pass 2 GiB after the merge");

  // The folders; an earlier sample goes, anything else is left alone.
  fs::path root(rootText);
  fs::path game = root / "game";
  fs::path folder = root / "patch";
  std::error_code ec;
  fs::create_directories(root, ec);
  if ((fs::exists(game) || fs::exists(folder)) && !fs::exists(root / kMarker))
    return Fail(error, root.string() + " holds a game or patch folder that is not a sample; choose another folder");
  fs::remove_all(game, ec);
  fs::remove_all(folder, ec);
  if (!WriteText(root / kMarker, "written by halvint-sample\n")) return Fail(error, "cannot write in " + root.string());
  fs::create_directories(game / "New" / "Data", ec);
  fs::create_directories(folder, ec);
  if (ec) return Fail(error, "cannot create the folders below " + root.string() + ": " + ec.message());

  DataSource data(random, shape.sparseData);
  {
    Writer out(game / "New" / "Data" / "Data.zrk");
    static const std::uint8_t kArchiveMagic[4] = {0x31, 0x4B, 0x52, 0x5A};
    static const std::uint8_t kBlockMagic[4] = {0x48, 0x35, 0x44, 0x4D};
    static const std::uint8_t kInfoMagic[4] = {0x46, 0x4E, 0x49, 0x46};
    std::uint8_t opaque[20];
    out.Put(kArchiveMagic, 4);
    for (std::uint8_t& b : opaque) b = static_cast<std::uint8_t>(random());
    out.Put(opaque, 20);
    out.PutU32(48);
    out.PutU32(static_cast<std::uint32_t>(end));
    for (std::uint8_t& b : opaque) b = static_cast<std::uint8_t>(random());
    out.Put(opaque, 16);
    out.Put(kBlockMagic, 4);
    out.PutU32(static_cast<std::uint32_t>(end - 48));
    out.PutU32(shape.archiveRecords);
    for (const Record& r : archive) PutRecord(out, data, r, shape.seed);
    out.Put(kInfoMagic, 4);
    out.PutU32(shape.fileInfoSize);
    for (int i = 0; i < 4; ++i) opaque[i] = static_cast<std::uint8_t>(random());
    out.Put(opaque, 4);
    out.PutU32(shape.fileInfoSize + static_cast<std::uint32_t>(random() % 8));
    out.PutU32(1 + static_cast<std::uint32_t>(random() % 1000));
    if (shape.sparseData)
      DataSource(random, false).Put(out, 0xF11E, shape.fileInfoSize);  // opaque, but never a hole
    else
      data.Put(out, 0xF11E, shape.fileInfoSize);
    if (!out.Close()) return Fail(error, "cannot write the archive");
  }
  std::uint64_t patchBytes = 0;
  {
    Writer out(folder / "Data.tmp");
    for (const Record& r : patch) PutRecord(out, data, r, shape.seed);
    patchBytes = out.written();
    if (!out.Close()) return Fail(error, "cannot write Data.tmp");
  }

  if (shape.looseFiles) {
    fs::create_directories(folder / "Data", ec);
    fs::create_directories(folder / "Maps", ec);
    fs::create_directories(folder / ".svn", ec);
    bool ok = !ec;
    // Copied: new in the update directory, replacing an older copy, and into
    // an existing subfolder. Failing: a subfolder the game lacks.
    ok = ok && WriteText(folder / "readme.txt", "Patch notes of the sample patch.\n");
    ok = ok && WriteText(folder / "config.ini", "[patch]\nversion=2\n");
    ok = ok && WriteText(game / "New" / "config.ini", "[patch]\nversion=1\n");
    ok = ok && WriteText(folder / "Data" / "notes.txt", "Data notes.\n");
    ok = ok && WriteText(folder / "Maps" / "town.map", "a map for a folder the game does not have\n");
    // Never deployed: the patch's own machinery, and a dot folder.
    ok = ok && WriteText(folder / "Halvint.exe", "the patch program\n");
    ok = ok && WriteText(folder / "msvcr80.dll", "a runtime library\n");
    ok = ok && WriteText(folder / ".svn" / "entries", "version control\n");
    // The fixed copies: the launcher is missing in the game, AutoUpdate.bin is not.
    ok = ok && WriteText(folder / "Zandrel.exe", "the launcher, new\n");
    ok = ok && WriteText(folder / "AutoUpdate.bin", "the updater, new\n");
    ok = ok && WriteText(game / "AutoUpdate.bin", "the updater, as installed\n");
    if (!ok) return Fail(error, "cannot write the loose files");
  }

  summary->root = root.string();
  summary->gameDirectory = game.string();
  summary->patchFolder = folder.string();
  summary->archivePath = (game / "New" / "Data" / "Data.zrk").string();
  summary->patchRecordFile = (folder / "Data.tmp").string();
  summary->archiveBytes = archiveBytes;
  summary->patchRecordBytes = patchBytes;
  summary->overlappingKeys = overlap;
  summary->newKeys = fresh;
  summary->expectedGrowth = growth;
  return true;
}

}  // namespace halvint::sample

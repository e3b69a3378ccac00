#include "cli_fixture.h"

#include <chrono>
#include <cstdint>
#include <sstream>

#include "cli/tool.h"
#include "patch/progress_state.h"

namespace fs = std::filesystem;

namespace halvint::test {

ToolRun RunHalvint(const std::vector<std::string>& args, const std::string& codeset) {
  return RunHalvint(NativeFiles(), args, codeset);
}

ToolRun RunHalvint(FileSystem& files, const std::vector<std::string>& args, const std::string& codeset) {
  std::vector<const char*> argv{"halvint"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  ProgressState state;
  cli::Console console{out, err, false, 80, codeset, &state};
  console.files = &files;
  ToolRun run;
  run.code = cli::RunTool(static_cast<int>(argv.size()), argv.data(), console);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string BeforeRunLogLine(const std::string& err, const std::string& game) {
  const std::string line = "halvint: this run is logged in " + ShownRunLogBelow(game) + "\n";
  const bool ends = err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0;
  EXPECT_TRUE(ends) << "no line naming the log at the end of: " << err;
  return ends ? err.substr(0, err.size() - line.size()) : err;
}

sample::SampleLayout SampleShape(std::uint32_t records, std::uint32_t patchRecords, std::uint32_t overlap,
                               std::uint32_t dataSize, std::uint32_t duplicates, std::uint64_t seed,
                               bool looseFiles) {
  sample::SampleLayout shape;
  shape.archiveRecords = records;
  shape.patchRecords = patchRecords;
  shape.overlapPercent = overlap;
  shape.dataSize = dataSize;
  shape.duplicates = duplicates;
  shape.seed = seed;
  shape.looseFiles = looseFiles;
  return shape;
}

void MakeSample(Sample& sample, const sample::SampleLayout& shape) {
  std::string error;
  ASSERT_TRUE(sample::WriteSample(shape, sample.dir.Join("sample"), &sample.summary, &error)) << error;
}

std::string Hex(const KeyBytes& key) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : key) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::vector<RawRecord> ReadRecords(const Bytes& file, std::size_t offset, long long count, RawRecord* truncated) {
  std::vector<RawRecord> records;
  if (truncated) truncated->offset = SIZE_MAX;
  for (long long i = 0; count < 0 || i < count; ++i) {
    if (offset + 32 > file.size()) break;
    std::uint32_t magic = GetU32(file, offset);
    auto sizeBound = static_cast<std::int32_t>(GetU32(file, offset + 24));
    auto length = static_cast<std::int32_t>(GetU32(file, offset + 28));
    if (magic != 0x13108019 || length <= 0 || sizeBound < length) break;
    RawRecord r;
    r.offset = offset;
    std::copy(file.begin() + static_cast<long>(offset) + 4, file.begin() + static_cast<long>(offset) + 20,
              r.key.begin());
    std::size_t end = offset + 32 + static_cast<std::size_t>(length);
    if (end > file.size()) {
      if (truncated) *truncated = r;
      break;
    }
    r.bytes.assign(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(end));
    records.push_back(r);
    offset = end;
  }
  return records;
}

Bytes ExpectedMerge(const Bytes& archive, const Bytes& patch) {
  std::uint32_t blockOffset = GetU32(archive, 24);
  std::uint32_t infoOffset = GetU32(archive, 28);
  std::uint32_t count = GetU32(archive, blockOffset + 8);
  std::map<KeyBytes, bool> present;
  std::size_t end = blockOffset + 12;
  for (const RawRecord& r : ReadRecords(archive, end, count)) {
    present[r.key] = true;
    end = r.offset + r.bytes.size();
  }
  EXPECT_EQ(end, infoOffset) << "the sample's file-info block lies behind its records";
  std::uint32_t infoSize = 20 + GetU32(archive, infoOffset + 4);

  std::map<KeyBytes, Bytes> latest;  // ascending unsigned byte order
  for (const RawRecord& r : ReadRecords(patch, 0, -1)) latest[r.key] = r.bytes;

  Bytes merged(archive.begin(), archive.begin() + static_cast<long>(end));
  std::uint32_t appended = 0;
  for (const auto& [key, bytes] : latest) {
    if (present.count(key)) continue;
    merged.insert(merged.end(), bytes.begin(), bytes.end());
    ++appended;
  }
  std::uint32_t newEnd = static_cast<std::uint32_t>(merged.size());
  merged.insert(merged.end(), archive.begin() + infoOffset, archive.begin() + infoOffset + infoSize);
  SetU32(merged, 28, newEnd);
  SetU32(merged, blockOffset + 4, newEnd - blockOffset);
  SetU32(merged, blockOffset + 8, count + appended);
  return merged;
}

std::map<std::string, FileState> Snapshot(const std::string& folder) {
  std::map<std::string, FileState> files;
  // The receipts a run keeps are no part of what it delivers; the tests of
  // undo and verify look at them.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".halvint") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    files[it->path().string()] = FileState{ReadFileBytes(it->path().string()), it->last_write_time()};
  }
  return files;
}

void AgeFiles(const std::string& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      fs::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(24));
}

}  // namespace halvint::test

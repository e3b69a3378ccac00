// What the crash-safe merge costs against the same merge without it: a merge
// of a patch into a fresh copy of an archive, timed with the flushes going to
// the disk. Counters per merge: flushes, writes and bytes written beyond
// those of the unprotected merge.
//
//   merge_benchmark --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/exact_io.h"
#include "platform/file_system.h"

namespace halvint {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutRecord(Bytes& b, std::uint32_t key, std::uint32_t length) {
  Put32(b, 0x13108019);
  Put32(b, key);
  b.insert(b.end(), 12, 0x5A);
  Put32(b, 0);
  Put32(b, length);
  Put32(b, length);
  b.insert(b.end(), length, static_cast<std::uint8_t>(key));
}

// An archive of records with even keys and a file-info block of infoSize.
Bytes Archive(int records, std::uint32_t length, std::uint32_t infoSize) {
  Bytes b;
  std::uint32_t end = 60 + static_cast<std::uint32_t>(records) * (32 + length);
  Put32(b, 0x5A524B31);
  b.insert(b.end(), 20, 0);
  Put32(b, 48);
  Put32(b, end);
  b.insert(b.end(), 16, 0);
  Put32(b, 0x4D443548);
  Put32(b, end - 48);
  Put32(b, static_cast<std::uint32_t>(records));
  for (int i = 0; i < records; ++i) PutRecord(b, 2u * i, length);
  Put32(b, 0x46494E46);
  Put32(b, infoSize);
  Put32(b, 0);
  Put32(b, infoSize);
  Put32(b, 1);
  b.insert(b.end(), infoSize, 0x1F);
  return b;
}

// Counts what goes to the disk.
class CountingFiles : public FileSystemWrapper {
 public:
  CountingFiles() : FileSystemWrapper(NativeFiles()) {}
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    ++writes;
    bytes += n;
    return target_.Write(h, b, n, t);
  }
  bool Flush(FileHandle h) override {
    ++flushes;
    return target_.Flush(h);
  }
  std::int64_t writes = 0, bytes = 0, flushes = 0;
};

void WriteFile(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// Arguments: records appended, their data length, file-info data size,
// protected (1) or not (0).
void BM_Merge(benchmark::State& state) {
  const int appended = static_cast<int>(state.range(0));
  const auto length = static_cast<std::uint32_t>(state.range(1));
  const auto infoSize = static_cast<std::uint32_t>(state.range(2));
  const bool safe = state.range(3) != 0;
  std::string path = (std::filesystem::temp_directory_path() / "halvint-merge-benchmark.zrk").string();
  Bytes base = Archive(1000, 512, infoSize);
  Bytes patch;
  for (int i = 0; i < appended; ++i) PutRecord(patch, 2u * i + 1, length);
  CountingFiles files;
  std::int64_t merges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(path, base);
    state.ResumeTiming();
    ArchiveFile archive(files);
    bool opened = false;
    if (!archive.Open(path.c_str(), opened)) state.SkipWithError("open");
    SeekExact(files, archive.handle(), archive.endOffset);
    ArchiveMerge merge =
        safe ? archive.BeginMerge(static_cast<std::int32_t>(patch.size())) : archive.BeginMergeInPlace();
    if (!merge.Begun()) state.SkipWithError("prepare");
    for (std::size_t at = 0; at < patch.size(); at += 32 + length) {
      RecordHeader header = DecodeRecordHeader(patch.data() + at);
      if (!merge.AppendRecord(header, patch.data() + at + 32, header.length)) state.SkipWithError("append");
    }
    if (!merge.Finalize()) state.SkipWithError("finalize");
    archive.Close();
    // Without the protection nothing is flushed; the data reaches the disk
    // later either way, so each merge ends with the file flushed.
    FileHandle h = NativeFiles().OpenExclusiveReadWrite(path.c_str());
    NativeFiles().Flush(h);
    NativeFiles().Close(h);
    ++merges;
  }
  state.counters["flushes"] = static_cast<double>(files.flushes) / merges;
  state.counters["writes"] = static_cast<double>(files.writes) / merges;
  state.counters["bytes"] = static_cast<double>(files.bytes) / merges;
  std::filesystem::remove(path);
}

// 200 records of 16 KiB (3.2 MB) and a 64 KiB file-info block: the block is
// copied straight to its final place. 20 records of 1 KiB and a 256 KiB
// block: the block is staged behind the end and cut off again.
BENCHMARK(BM_Merge)
    ->ArgNames({"records", "length", "info", "safe"})
    ->Args({200, 16384, 65536, 0})
    ->Args({200, 16384, 65536, 1})
    ->Args({20, 1024, 262144, 0})
    ->Args({20, 1024, 262144, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace halvint

BENCHMARK_MAIN();

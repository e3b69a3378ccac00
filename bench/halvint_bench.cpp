// halvint-bench: the figures of docs/performance.md, each printed beside its
// baseline from the same run, as Markdown tables.
//
//   halvint-bench run --halvint PATH --work DIR [--repeat N] [--quick] [--no-scale]
//                     [--apply-only | --make-only | --deploy-only | --memory-only | --open-scan-only |
//                      --receipt-only | --manifest-only | --cold | --cold-memory-only]
//   halvint-bench scan FILE        the baseline scanner alone
//
// Every figure is the median wall time of N runs of a separate process, with
// its peak resident memory as /usr/bin/time reports it, on files the page
// cache already holds. Samples come from the sample generator, are written
// below the work folder and removed again as soon as their section is done.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baseline_scan.h"
#include "cold_runs.h"
#include "sample.h"

namespace fs = std::filesystem;

namespace halvint::bench {
namespace {

struct Options {
  std::string halvint;
  std::string self;
  fs::path work;
  int repeat = 5;
  bool quick = false;
  bool scale = true;
  std::string only;  // one section alone: apply, make, deploy, memory, open-scan or receipt
};

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time
  double peakMiB = 0;
  bool ok = false;
};

// Runs argv (argv[0] looked up in PATH) in cwd with its output discarded.
// The peak memory comes from /usr/bin/time, started in between: a child
// forked from this process would count this process's pages as its own until
// its exec, while the small time program's are below any run's.
Run Spawn(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
  static const std::string peakFile = [] {
    char name[] = "/tmp/halvint-bench-peak-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return std::string(name);
  }();
  std::vector<std::string> full = {"/usr/bin/time", "-f", "%U %S %M", "-o", peakFile};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Run run;
  if (pid < 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The last line holds the figure; a failed command has a note before it.
  std::ifstream in(peakFile);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  double user = 0, system = 0, peakKiB = 0;
  std::istringstream(last) >> user >> system >> peakKiB;
  run.cpuSeconds = user + system;
  run.peakMiB = peakKiB / 1024.0;
  return run;
}

struct Figure {
  double seconds = 0;     // median
  double low = 0;         // fastest
  double cpuSeconds = 0;  // median
  double peakMiB = 0;     // largest
  bool ok = true;
};

Figure Summarise(std::vector<Run> runs) {
  Figure f;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  f.seconds = runs[runs.size() / 2].seconds;
  f.low = runs.front().seconds;
  std::vector<double> cpu;
  for (const Run& r : runs) cpu.push_back(r.cpuSeconds);
  std::sort(cpu.begin(), cpu.end());
  f.cpuSeconds = cpu[cpu.size() / 2];
  for (const Run& r : runs) {
    f.peakMiB = std::max(f.peakMiB, r.peakMiB);
    f.ok = f.ok && r.ok;
  }
  return f;
}

std::string Time(double seconds) {
  char text[32];
  if (seconds < 1.0)
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Bytes(std::uint64_t n) {
  char text[32];
  if (n >= (1ull << 30))
    std::snprintf(text, sizeof text, "%.2f GiB", n / 1073741824.0);
  else if (n >= (1ull << 20))
    std::snprintf(text, sizeof text, "%.0f MiB", n / 1048576.0);
  else
    std::snprintf(text, sizeof text, "%.0f KiB", n / 1024.0);
  return text;
}

std::string Count(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "halvint-bench: %s\n", what.c_str());
  std::exit(2);
}

void FlushEverything() { ::sync(); }

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint64_t DiskBytes(const fs::path& path) {
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

sample::SampleSummary MakeSample(const Options& o, const std::string& name, const sample::SampleLayout& shape) {
  sample::SampleSummary summary;
  std::string error;
  fs::path root = o.work / name;
  if (!sample::WriteSample(shape, root.string(), &summary, &error)) Fail("sample " + name + ": " + error);
  return summary;
}

sample::SampleLayout Shape(std::uint32_t archiveRecords, std::uint32_t dataSize, std::uint64_t seed) {
  sample::SampleLayout shape;
  shape.archiveRecords = archiveRecords;
  shape.patchRecords = 0;
  shape.overlapPercent = 0;
  shape.dataSize = dataSize;
  shape.seed = seed;
  shape.looseFiles = false;
  return shape;
}

// Bytes per key between two runs: what each further key costs, whatever is fixed.
double Slope(double peakMiB0, double peakMiB1, double keys0, double keys1) {
  return (peakMiB1 - peakMiB0) * 1048576.0 / (keys1 - keys0);
}

void Heading(const char* text) { std::printf("\n## %s\n\n", text); }

// --- opening an archive -------------------------------------------------------

struct OpenFigures {
  std::uint64_t records = 0;
  std::uint64_t fileBytes = 0;
  Figure cat, baseline, check;
};

OpenFigures MeasureOpen(const Options& o, const std::string& archive, std::uint64_t records) {
  OpenFigures f;
  f.records = records;
  f.fileBytes = fs::file_size(archive);
  std::vector<std::string> cat = {"sh", "-c", "cat \"$0\" > /dev/null", archive};
  std::vector<std::string> scan = {o.self, "scan", archive};
  std::vector<std::string> check = {o.halvint, "check", archive};
  // One round to warm the page cache and the binaries, then the three in turn,
  // so that a burst of load elsewhere falls on all of them alike.
  Spawn(cat);
  Spawn(scan);
  if (!Spawn(check).ok) Fail("halvint check failed on " + archive);
  std::vector<Run> c, s, h;
  for (int i = 0; i < o.repeat; ++i) {
    c.push_back(Spawn(cat));
    s.push_back(Spawn(scan));
    h.push_back(Spawn(check));
  }
  f.cat = Summarise(c);
  f.baseline = Summarise(s);
  f.check = Summarise(h);
  return f;
}

void PrintOpenTable(const std::vector<OpenFigures>& rows, const char* data) {
  std::printf("| records | data per record | file | cat | baseline scan | halvint check | check / baseline | "
              "check / cat | check per record | CPU time: cat, baseline, check | check peak memory |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const OpenFigures& r : rows) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s ns | %s, %s, %s | %s MiB |\n", Count(r.records).c_str(),
                data, Bytes(r.fileBytes).c_str(), Time(r.cat.seconds).c_str(), Time(r.baseline.seconds).c_str(),
                Time(r.check.seconds).c_str(), Fixed(r.check.seconds / r.baseline.seconds, 2).c_str(),
                Fixed(r.check.seconds / r.cat.seconds, 2).c_str(),
                Fixed(r.check.seconds / static_cast<double>(r.records) * 1e9, 0).c_str(),
                Time(r.cat.cpuSeconds).c_str(), Time(r.baseline.cpuSeconds).c_str(),
                Time(r.check.cpuSeconds).c_str(), Fixed(r.check.peakMiB, 1).c_str());
  }
}

// Growth of the cost per record from one size to the next, against what
// n log n would allow.
void PrintGrowth(const std::vector<OpenFigures>& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    double n0 = static_cast<double>(rows[i - 1].records), n1 = static_cast<double>(rows[i].records);
    double perRecord0 = rows[i - 1].check.seconds / n0, perRecord1 = rows[i].check.seconds / n1;
    double base0 = rows[i - 1].baseline.seconds / n0, base1 = rows[i].baseline.seconds / n1;
    std::printf("- %s to %s records: cost per record x%s for halvint check, x%s for the baseline "
                "(n log n allows x%s)\n",
                Count(rows[i - 1].records).c_str(), Count(rows[i].records).c_str(),
                Fixed(perRecord1 / perRecord0, 2).c_str(), Fixed(base1 / base0, 2).c_str(),
                Fixed(std::log(n1) / std::log(n0), 2).c_str());
  }
}

// The record counts of the small-record rows, shared by the opening and the
// memory sections.
std::vector<std::uint32_t> SmallCounts(const Options& o) {
  return o.quick ? std::vector<std::uint32_t>{10000, 100000} : std::vector<std::uint32_t>{10000, 100000, 1000000};
}

// check of a one-record archive: the base the memory figures are taken beyond.
Figure MeasureCheckBase(const Options& o) {
  auto s = MakeSample(o, "open-1", Shape(1, 100, 1));
  Figure base = MeasureOpen(o, s.archivePath, 1).check;
  fs::remove_all(s.root);
  return base;
}

std::vector<OpenFigures> MeasureSmallRows(const Options& o, const std::vector<std::uint32_t>& counts) {
  std::vector<OpenFigures> rows;
  for (std::uint32_t n : counts) {
    auto s = MakeSample(o, "open-small", Shape(n, 100, 2));
    rows.push_back(MeasureOpen(o, s.archivePath, n));
    fs::remove_all(s.root);
  }
  return rows;
}

// --- applying a patch ----------------------------------------------------------

struct ApplyFigures {
  std::uint64_t archiveRecords = 0;
  std::uint32_t patchRecords = 0;
  std::uint64_t patchBytes = 0;
  Figure copy, apply, bare;  // bare: apply --no-receipt
};

// Applies the patch of patchRoot to the game of gameRoot, each time on a fresh
// copy of the archive and without the receipts of the rounds before, with and
// without a receipt; the baseline copies the same Data.tmp to a new file and
// flushes it, in the same folder.
ApplyFigures MeasureApply(const Options& o, const sample::SampleSummary& game, const sample::SampleSummary& patch,
                          std::uint32_t archiveRecords, std::uint32_t patchRecords) {
  ApplyFigures f;
  f.archiveRecords = archiveRecords;
  f.patchRecords = patchRecords;
  f.patchBytes = fs::file_size(patch.patchRecordFile);
  fs::path pristine = fs::path(game.root) / "pristine.zrk";
  fs::path copy = fs::path(game.root) / "copy.tmp";
  fs::copy_file(game.archivePath, pristine, fs::copy_options::overwrite_existing);
  const fs::path receipts = fs::path(game.gameDirectory) / ".halvint";
  auto restore = [&] {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove_all(receipts, ec);
    fs::copy_file(pristine, game.archivePath, fs::copy_options::overwrite_existing);
    FlushEverything();
  };
  std::vector<std::string> cp = {"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", patch.patchRecordFile,
                                 copy.string()};
  std::vector<std::string> apply = {o.halvint, "apply", "--game-dir", fs::absolute(game.gameDirectory).string(),
                                    "--patch-dir", fs::absolute(patch.patchFolder).string()};
  std::vector<std::string> bare = apply;
  bare.push_back("--no-receipt");
  std::vector<Run> c, a, b;
  // A flush is the noisiest figure here, so every round counts; only where
  // restoring the archive takes seconds (near 2 GiB) are there fewer.
  int rounds = archiveRecords > 1000000 ? std::max(3, o.repeat - 2) : o.repeat;
  for (int i = 0; i < rounds; ++i) {
    restore();
    c.push_back(Spawn(cp));
    restore();
    a.push_back(Spawn(apply));
    if (!a.back().ok) Fail("halvint apply failed");
    restore();
    b.push_back(Spawn(bare));
    if (!b.back().ok) Fail("halvint apply --no-receipt failed");
  }
  // The last run's result is checked once: every record appended.
  std::string out = (fs::path(game.root) / "check.json").string();
  std::string command = "\"" + o.halvint + "\" check --json \"" + game.archivePath + "\" > \"" + out + "\"";
  if (std::system(command.c_str()) != 0) Fail("the applied archive does not pass check");
  std::string text = ReadWhole(out);
  std::string expected = "\"records\":" + std::to_string(archiveRecords + patchRecords) + ",";
  if (text.find(expected) == std::string::npos) Fail("the applied archive lacks records: " + text);
  std::error_code ec;
  fs::remove(copy, ec);
  fs::remove(pristine, ec);
  f.copy = Summarise(c);
  f.apply = Summarise(a);
  f.bare = Summarise(b);
  return f;
}

void PrintApplyTable(const std::vector<ApplyFigures>& rows, const char* patchData) {
  std::printf("| archive records | patch | cp + sync of Data.tmp | apply --no-receipt | apply | "
              "--no-receipt / copy | apply / copy | apply / --no-receipt | CPU time: copy, --no-receipt, apply | "
              "apply peak memory |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const ApplyFigures& r : rows)
    std::printf("| %s | %s records of %s, %s | %s | %s | %s | %s | %s | %s | %s, %s, %s | %s MiB |\n",
                Count(r.archiveRecords).c_str(), Count(r.patchRecords).c_str(), patchData, Bytes(r.patchBytes).c_str(),
                Time(r.copy.seconds).c_str(), Time(r.bare.seconds).c_str(), Time(r.apply.seconds).c_str(),
                Fixed(r.bare.seconds / r.copy.seconds, 2).c_str(), Fixed(r.apply.seconds / r.copy.seconds, 2).c_str(),
                Fixed(r.apply.seconds / r.bare.seconds, 2).c_str(), Time(r.copy.cpuSeconds).c_str(),
                Time(r.bare.cpuSeconds).c_str(), Time(r.apply.cpuSeconds).c_str(), Fixed(r.apply.peakMiB, 1).c_str());
}

// 2,000 and 20,000 records of 16 KiB, all missing from an archive of 10^5
// records, each patch measured on a game of its own. The larger patch is
// kept for the run near 2 GiB.
struct ApplySection {
  sample::SampleSummary patch;
  std::uint32_t patchRecords = 0;
  std::vector<ApplyFigures> rows;
};

ApplySection RunApplySection(const Options& o) {
  ApplySection section;
  section.patchRecords = o.quick ? 2000 : 20000;
  sample::SampleLayout patchShape = Shape(1, 16384, 20);
  patchShape.patchRecords = section.patchRecords;
  patchShape.fixedLength = true;
  if (!o.quick) {
    sample::SampleLayout smallShape = patchShape;
    smallShape.patchRecords = 2000;
    auto small = MakeSample(o, "apply-patch-small", smallShape);
    auto game = MakeSample(o, "apply-game", Shape(100000, 100, 21));
    section.rows.push_back(MeasureApply(o, game, small, 100000, smallShape.patchRecords));
    fs::remove_all(game.root);
    fs::remove_all(small.root);
  }
  section.patch = MakeSample(o, "apply-patch", patchShape);
  {
    auto game = MakeSample(o, "apply-game", Shape(100000, 100, 21));
    section.rows.push_back(MeasureApply(o, game, section.patch, 100000, section.patchRecords));
    fs::remove_all(game.root);
  }
  Heading("Applying a patch");
  PrintApplyTable(section.rows, "16 KiB");
  std::fflush(stdout);
  return section;
}

// --- deploying loose files -------------------------------------------------------

// A patch of loose files only, no Data.tmp: each file replaces an older copy
// of the same name and size in a folder the game's New already has. The
// baseline copies the same files over the old ones with cp and flushes the
// destination's file system.
struct DeployFigures {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  Figure copy, apply, bare;  // bare: apply --no-receipt
};

constexpr const char* kDeployFolders[] = {"Textures", "Sounds", "Scripts", "Interface"};

// size bytes that depend on seed, so that an old and a new copy differ.
void WriteLooseFile(const fs::path& path, std::uint32_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path.string());
}

DeployFigures MeasureDeploy(const Options& o, std::uint32_t files, std::uint32_t size) {
  DeployFigures f;
  sample::SampleLayout shape = Shape(1, 100, 60);
  auto s = MakeSample(o, "deploy", shape);
  // Without Data.tmp the run deploys and ends as done, the archive untouched.
  fs::remove(s.patchRecordFile);
  fs::path update = fs::path(s.gameDirectory) / "New", old = fs::path(s.root) / "old";
  const std::uint32_t perFolder = files / std::size(kDeployFolders);
  for (const char* folder : kDeployFolders) {
    fs::create_directories(update / folder);
    fs::create_directories(old / folder);
    fs::create_directories(fs::path(s.patchFolder) / folder);
    for (std::uint32_t i = 0; i < perFolder; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%05u.dat", i);
      WriteLooseFile(old / folder / name, size, i * 2);
      WriteLooseFile(fs::path(s.patchFolder) / folder / name, size, i * 2 + 1);
    }
  }
  f.files = static_cast<std::uint64_t>(perFolder) * std::size(kDeployFolders);
  f.bytes = f.files * size;
  // Each round starts from the same game tree: the receipts of the rounds
  // before go too.
  auto restore = [&] {
    std::error_code ec;
    fs::remove_all(fs::path(s.gameDirectory) / ".halvint", ec);
    fs::copy(old, update, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    FlushEverything();
  };
  std::vector<std::string> cp = {"sh", "-c", "cp -r \"$0\"/. \"$1\"/ && sync -f \"$1\"", s.patchFolder,
                                 update.string()};
  std::vector<std::string> apply = {o.halvint, "apply", "--game-dir", fs::absolute(s.gameDirectory).string(),
                                    "--patch-dir", fs::absolute(s.patchFolder).string()};
  std::vector<std::string> bare = apply;
  bare.push_back("--no-receipt");
  // A first round of each warms the page cache and the binaries.
  restore();
  Spawn(cp);
  restore();
  if (!Spawn(apply).ok) Fail("halvint apply of loose files failed");
  std::vector<Run> c, a, b;
  for (int i = 0; i < o.repeat; ++i) {
    restore();
    c.push_back(Spawn(cp));
    if (!c.back().ok) Fail("cp -r of the loose files failed");
    restore();
    b.push_back(Spawn(bare));
    if (!b.back().ok) Fail("halvint apply --no-receipt of loose files failed");
    restore();
    a.push_back(Spawn(apply));
    if (!a.back().ok) Fail("halvint apply of loose files failed");
  }
  // The last run's result is checked once: every file has its new bytes.
  for (const char* folder : kDeployFolders)
    for (std::uint32_t i = 0; i < perFolder; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%05u.dat", i);
      if (ReadWhole(update / folder / name) != ReadWhole(fs::path(s.patchFolder) / folder / name))
        Fail(std::string("halvint apply left an old copy of ") + folder + "/" + name);
    }
  fs::remove_all(s.root);
  f.copy = Summarise(c);
  f.apply = Summarise(a);
  f.bare = Summarise(b);
  return f;
}

void RunDeploySection(const Options& o) {
  DeployFigures f = MeasureDeploy(o, 3000, 2048);
  Heading("Deploying loose files");
  std::printf("A patch of %s loose files of 2 KiB in %zu folders of `New/`, each replacing an older copy, and no "
              "`Data.tmp`. The baseline is `cp -r PATCH/. NEW/ && sync -f NEW` (flushing NEW's file system); each "
              "round starts from the old files, restored and flushed outside the timing. Target: at most 1.2 times "
              "the baseline.\n\n",
              Count(f.files).c_str(), std::size(kDeployFolders));
  std::printf("| files | bytes | cp -r + sync -f | apply --no-receipt | apply | apply / copy | apply / --no-receipt | "
              "CPU time: copy, --no-receipt, apply | peak memory: copy, apply |\n"
              "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::printf("| %s | %s | %s | %s | %s | %s | %s | %s, %s, %s | %s MiB, %s MiB |\n", Count(f.files).c_str(),
              Bytes(f.bytes).c_str(), Time(f.copy.seconds).c_str(), Time(f.bare.seconds).c_str(),
              Time(f.apply.seconds).c_str(), Fixed(f.apply.seconds / f.copy.seconds, 2).c_str(),
              Fixed(f.apply.seconds / f.bare.seconds, 2).c_str(), Time(f.copy.cpuSeconds).c_str(),
              Time(f.bare.cpuSeconds).c_str(), Time(f.apply.cpuSeconds).c_str(), Fixed(f.copy.peakMiB, 1).c_str(),
              Fixed(f.apply.peakMiB, 1).c_str());
  std::fflush(stdout);
}

// --- receipts: undo and verify ---------------------------------------------------

// undo of a merge of 2,000 records of 16 KiB into an archive of 10^5 small
// records, each round on the game as apply left it (restored and applied
// outside the timing), against cp of the appended bytes to a new file and
// its sync, in the same folder.
struct UndoFigures {
  std::uint64_t appendedBytes = 0;
  Figure copy, undo;
};

UndoFigures MeasureUndo(const Options& o) {
  UndoFigures f;
  sample::SampleLayout patchShape = Shape(1, 16384, 70);
  patchShape.patchRecords = 2000;
  patchShape.fixedLength = true;
  auto patch = MakeSample(o, "undo-patch", patchShape);
  auto game = MakeSample(o, "undo-game", Shape(100000, 100, 71));
  const fs::path pristine = fs::path(game.root) / "pristine.zrk", appended = fs::path(game.root) / "appended.bin",
                 copy = fs::path(game.root) / "copy.tmp";
  fs::copy_file(game.archivePath, pristine);
  const std::string gameDir = fs::absolute(game.gameDirectory).string();
  std::vector<std::string> apply = {o.halvint, "apply", "--game-dir", gameDir, "--patch-dir",
                                    fs::absolute(patch.patchFolder).string()};
  std::vector<std::string> undo = {o.halvint, "undo", "--game-dir", gameDir};
  auto applied = [&] {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove_all(fs::path(game.gameDirectory) / ".halvint", ec);
    fs::copy_file(pristine, game.archivePath, fs::copy_options::overwrite_existing);
    if (!Spawn(apply).ok) Fail("halvint apply before undo failed");
    FlushEverything();
  };
  // The bytes the merge appended: what the archive grew by.
  applied();
  const std::uint64_t before = fs::file_size(pristine), after = fs::file_size(game.archivePath);
  f.appendedBytes = after - before;
  {
    std::ifstream in(game.archivePath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(before));
    std::ofstream out(appended, std::ios::binary);
    out << in.rdbuf();
  }
  std::vector<std::string> cp = {"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", appended.string(), copy.string()};
  std::vector<Run> c, u;
  for (int i = 0; i < o.repeat; ++i) {
    applied();
    c.push_back(Spawn(cp));
    u.push_back(Spawn(undo));
    if (!u.back().ok) Fail("halvint undo failed");
    if (ReadWhole(game.archivePath) != ReadWhole(pristine)) Fail("undo did not give back the archive of before");
  }
  fs::remove_all(game.root);
  fs::remove_all(patch.root);
  f.copy = Summarise(c);
  f.undo = Summarise(u);
  return f;
}

// verify of a patch of 3,000 loose files of 2 KiB and 200,000 records of
// 100 bytes, applied, against check of the archive and a comparison of the
// files by diff -rq, folder by folder, one process each.
struct VerifyFigures {
  std::uint64_t files = 0, keys = 0;
  Figure baseline, verify;
};

VerifyFigures MeasureVerify(const Options& o) {
  VerifyFigures f;
  sample::SampleLayout shape = Shape(100000, 100, 72);
  shape.patchRecords = 200000;
  auto s = MakeSample(o, "verify", shape);
  const fs::path update = fs::path(s.gameDirectory) / "New";
  const std::uint32_t perFolder = 3000 / std::size(kDeployFolders);
  std::string diffs;
  for (const char* folder : kDeployFolders) {
    fs::create_directories(update / folder);
    fs::create_directories(fs::path(s.patchFolder) / folder);
    for (std::uint32_t i = 0; i < perFolder; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%05u.dat", i);
      WriteLooseFile(fs::path(s.patchFolder) / folder / name, 2048, i * 2 + 1);
    }
    diffs += " && diff -rq \"$0/" + std::string(folder) + "\" \"$1/" + folder + "\"";
  }
  f.files = static_cast<std::uint64_t>(perFolder) * std::size(kDeployFolders);
  f.keys = shape.patchRecords;
  const std::string gameDir = fs::absolute(s.gameDirectory).string(), patchDir = fs::absolute(s.patchFolder).string();
  if (!Spawn({o.halvint, "apply", "--no-receipt", "--game-dir", gameDir, "--patch-dir", patchDir}).ok)
    Fail("halvint apply before verify failed");
  FlushEverything();
  std::vector<std::string> baseline = {"sh", "-c", "\"$2\" check \"$3\" >/dev/null" + diffs, patchDir, update.string(),
                                       o.halvint, s.archivePath};
  std::vector<std::string> verify = {o.halvint, "verify", "--game-dir", gameDir, "--patch-dir", patchDir};
  if (!Spawn(baseline).ok) Fail("check and diff -rq of the applied patch failed");
  if (!Spawn(verify).ok) Fail("halvint verify does not find the applied patch in place");
  std::vector<Run> b, v;
  for (int i = 0; i < o.repeat; ++i) {
    b.push_back(Spawn(baseline));
    v.push_back(Spawn(verify));
  }
  fs::remove_all(s.root);
  f.baseline = Summarise(b);
  f.verify = Summarise(v);
  return f;
}

void RunReceiptSection(const Options& o) {
  // apply with and without its receipt: records, then loose files.
  sample::SampleLayout patchShape = Shape(1, 16384, 20);
  patchShape.patchRecords = 2000;
  patchShape.fixedLength = true;
  auto patch = MakeSample(o, "receipt-apply-patch", patchShape);
  auto game = MakeSample(o, "receipt-apply-game", Shape(100000, 100, 21));
  ApplyFigures records = MeasureApply(o, game, patch, 100000, 2000);
  fs::remove_all(game.root);
  fs::remove_all(patch.root);
  DeployFigures loose = MeasureDeploy(o, 3000, 2048);
  UndoFigures undo = MeasureUndo(o);
  VerifyFigures verify = MeasureVerify(o);

  Heading("Receipts: their cost, undo and verify");
  std::printf("Measured side by side in one run. apply keeps a receipt unless given `--no-receipt`; targets: apply "
              "at most 1.05 times `apply --no-receipt`, undo at most 0.25 times `cp` of the appended bytes plus "
              "`sync`, verify at most 1.5 times `check` plus the comparison of the files.\n\n");
  std::printf("| figure | baseline | baseline time | halvint | halvint time | ratio | target | CPU time: baseline, "
              "halvint | halvint peak memory |\n|---|---|---:|---|---:|---:|---:|---:|---:|\n");
  auto row = [](const std::string& what, const char* baseName, const Figure& base, const char* name,
                const Figure& ours, const char* target) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s, %s | %s MiB |\n", what.c_str(), baseName,
                Time(base.seconds).c_str(), name, Time(ours.seconds).c_str(),
                Fixed(ours.seconds / base.seconds, 2).c_str(), target, Time(base.cpuSeconds).c_str(),
                Time(ours.cpuSeconds).c_str(), Fixed(ours.peakMiB, 1).c_str());
  };
  row("2,000 records of 16 KiB into 10^5 records", "apply --no-receipt", records.bare, "apply", records.apply,
      "1.05");
  row(Count(loose.files) + " loose files of 2 KiB replacing older copies", "apply --no-receipt", loose.bare, "apply",
      loose.apply, "1.05");
  row("undo of that 2,000-record merge (" + Bytes(undo.appendedBytes) + " appended)", "cp + sync of the appended bytes",
      undo.copy, "undo", undo.undo, "0.25");
  row("verify of " + Count(verify.files) + " loose files and " + Count(verify.keys) + " keys",
      "check + diff -rq of the files", verify.baseline, "verify --patch-dir", verify.verify, "1.5");
  std::fflush(stdout);
}

// --- making a patch -------------------------------------------------------------

// An old game of n small records and the new one: the same game with a patch
// of `added` new keys applied. make between them, against two checks (one of
// each archive) and a copy of the Data.tmp it writes.
struct MakeFigures {
  std::uint64_t records = 0;
  std::uint64_t added = 0;
  std::uint64_t patchBytes = 0;
  Figure checkOld, checkNew, copy, make;
  double peakBeyondBaseMiB = 0;
};

void MakeGames(const Options& o, const std::string& name, std::uint32_t records, std::uint32_t added,
               sample::SampleSummary* sample, fs::path* fresh) {
  sample::SampleLayout shape = Shape(records, 100, 50 + records);
  shape.patchRecords = added;
  shape.overlapPercent = 0;
  *sample = MakeSample(o, name, shape);
  *fresh = fs::path(sample->root) / "new-game";
  fs::copy(sample->gameDirectory, *fresh, fs::copy_options::recursive);
  if (!Spawn({o.halvint, "apply", "--game-dir", fresh->string(), "--patch-dir", sample->patchFolder}).ok)
    Fail("halvint apply failed on the new game of " + name);
}

MakeFigures MeasureMake(const Options& o, std::uint32_t records, std::uint32_t added, double baseMiB) {
  MakeFigures f;
  f.records = records;
  f.added = added;
  sample::SampleSummary s;
  fs::path fresh;
  MakeGames(o, "make", records, added, &s, &fresh);
  fs::path out = fs::path(s.root) / "made", copy = fs::path(s.root) / "copy.tmp";
  std::vector<std::string> make = {o.halvint, "make", "--from", s.gameDirectory, "--to", fresh.string(), "--out",
                                   out.string()};
  std::vector<std::string> checkOld = {o.halvint, "check", s.archivePath};
  std::vector<std::string> checkNew = {o.halvint, "check", (fresh / "New" / "Data" / "Data.zrk").string()};
  std::vector<std::string> cp = {"sh", "-c", "cp \"$0\" \"$1\"", (out / "Data.tmp").string(), copy.string()};
  // A first round warms the page cache, and its patch is checked: every new
  // record, nothing else.
  if (!Spawn(make).ok) Fail("halvint make failed");
  f.patchBytes = fs::file_size(out / "Data.tmp");
  if (f.patchBytes != s.expectedGrowth) Fail("halvint make wrote a Data.tmp of the wrong size");
  std::vector<Run> m, a, b, c;
  for (int i = 0; i < o.repeat; ++i) {
    fs::remove_all(out);
    m.push_back(Spawn(make));
    if (!m.back().ok) Fail("halvint make failed");
    a.push_back(Spawn(checkOld));
    b.push_back(Spawn(checkNew));
    fs::remove(copy);
    c.push_back(Spawn(cp));
  }
  f.make = Summarise(m);
  f.checkOld = Summarise(a);
  f.checkNew = Summarise(b);
  f.copy = Summarise(c);
  f.peakBeyondBaseMiB = f.make.peakMiB - baseMiB;
  fs::remove_all(s.root);
  return f;
}

void RunMakeSection(const Options& o) {
  // The base: make between two games of one record each.
  double baseMiB = 0;
  {
    sample::SampleSummary s;
    fs::path fresh;
    MakeGames(o, "make-base", 1, 1, &s, &fresh);
    Run base = Spawn({o.halvint, "make", "--from", s.gameDirectory, "--to", fresh.string(), "--out",
                      (fs::path(s.root) / "made").string()});
    if (!base.ok) Fail("halvint make failed on the smallest games");
    baseMiB = base.peakMiB;
    fs::remove_all(s.root);
  }
  std::vector<MakeFigures> rows;
  if (o.quick) {
    rows.push_back(MeasureMake(o, 100000, 10000, baseMiB));
  } else {
    rows.push_back(MeasureMake(o, 100000, 10000, baseMiB));
    rows.push_back(MeasureMake(o, 1000000, 100000, baseMiB));
  }
  Heading("Making a patch");
  std::printf("Old game: n small records (50..150 bytes of data); new game: the same with n/10 new keys appended. "
              "The baseline is one `halvint check` of each archive plus `cp` of the Data.tmp that make writes.\n\n");
  std::printf("| old records | new keys | Data.tmp | check old | check new | cp | baseline | halvint make | "
              "make / baseline | CPU time: make | make peak memory | beyond make of one-record games (%s MiB), per key "
              "of both archives |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
              Fixed(baseMiB, 1).c_str());
  for (const MakeFigures& r : rows) {
    double baseline = r.checkOld.seconds + r.checkNew.seconds + r.copy.seconds;
    double keys = 2.0 * static_cast<double>(r.records) + static_cast<double>(r.added);
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s MiB | %s bytes |\n", Count(r.records).c_str(),
                Count(r.added).c_str(), Bytes(r.patchBytes).c_str(), Time(r.checkOld.seconds).c_str(),
                Time(r.checkNew.seconds).c_str(), Time(r.copy.seconds).c_str(), Time(baseline).c_str(),
                Time(r.make.seconds).c_str(), Fixed(r.make.seconds / baseline, 2).c_str(),
                Time(r.make.cpuSeconds).c_str(), Fixed(r.make.peakMiB, 1).c_str(),
                Fixed(r.peakBeyondBaseMiB * 1048576.0 / keys, 1).c_str());
  }
  std::fflush(stdout);
}

// --- memory ---------------------------------------------------------------------

// Memory per key of check (from the rows of the opening section) and of
// apply, a record of 512 MiB, and plan --json of a long list against apply.
void RunMemorySection(const Options& o, const std::vector<std::uint32_t>& counts, const Figure& checkBase,
                      const std::vector<OpenFigures>& small) {
  Heading("Memory");
  std::printf("Peak resident memory of `halvint check` beyond that of a check of a one-record archive (%s MiB):\n\n",
              Fixed(checkBase.peakMiB, 1).c_str());
  std::printf("| records (distinct keys) | peak | beyond the base | per key | per key added since the row above |\n"
              "|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < small.size(); ++i) {
    const OpenFigures& r = small[i];
    double beyond = r.check.peakMiB - checkBase.peakMiB;
    std::printf("| %s | %s MiB | %s MiB | %s bytes | %s |\n", Count(r.records).c_str(),
                Fixed(r.check.peakMiB, 1).c_str(), Fixed(beyond, 1).c_str(),
                Fixed(beyond * 1048576.0 / static_cast<double>(r.records), 1).c_str(),
                i == 0 ? "" : (Fixed(Slope(small[i - 1].check.peakMiB, r.check.peakMiB, small[i - 1].records,
                                           r.records), 1) + " bytes").c_str());
  }
  {
    // apply: an archive of n keys and a patch of n/10, half of them new.
    sample::SampleLayout tiny = Shape(1, 100, 30);
    tiny.patchRecords = 1;
    auto base = MakeSample(o, "memory-base", tiny);
    Run baseRun = Spawn({o.halvint, "apply", "--game-dir", base.gameDirectory, "--patch-dir", base.patchFolder});
    fs::remove_all(base.root);
    std::printf("\nPeak resident memory of `halvint apply` (an archive of n records, a patch of n/10 small records, "
                "half of them new) beyond that of a run with one record each (%s MiB):\n\n",
                Fixed(baseRun.peakMiB, 1).c_str());
    std::printf("| archive records + patch records | peak | beyond the base | per key | "
                "per key added since the row above |\n|---:|---:|---:|---:|---:|\n");
    double previousPeak = 0, previousKeys = 0;
    for (std::uint32_t n : counts) {
      sample::SampleLayout shape = Shape(n, 100, 31);
      shape.patchRecords = n / 10;
      shape.overlapPercent = 50;
      auto s = MakeSample(o, "memory-apply", shape);
      Run run = Spawn({o.halvint, "apply", "--game-dir", s.gameDirectory, "--patch-dir", s.patchFolder});
      if (!run.ok) Fail("halvint apply failed");
      double keys = n + n / 10.0;
      double beyond = run.peakMiB - baseRun.peakMiB;
      std::printf("| %s + %s | %s MiB | %s MiB | %s bytes | %s |\n", Count(n).c_str(), Count(n / 10).c_str(),
                  Fixed(run.peakMiB, 1).c_str(), Fixed(beyond, 1).c_str(),
                  Fixed(beyond * 1048576.0 / keys, 1).c_str(),
                  previousKeys == 0 ? ""
                                    : (Fixed(Slope(previousPeak, run.peakMiB, previousKeys, keys), 1) + " bytes").c_str());
      previousPeak = run.peakMiB;
      previousKeys = keys;
      fs::remove_all(s.root);
    }

    // One record of 512 MiB (sparse): check never reads its data; apply holds it once.
    const std::uint32_t huge = 512u << 20;
    sample::SampleLayout one = Shape(1, huge, 32);
    one.fixedLength = true;
    one.sparseData = true;
    auto archive = MakeSample(o, "memory-huge-archive", one);
    Run check = Spawn({o.halvint, "check", archive.archivePath});
    fs::remove_all(archive.root);
    sample::SampleLayout carried = Shape(1, huge, 33);
    carried.fixedLength = true;
    carried.sparseData = true;
    carried.patchRecords = 1;
    auto hugePatch = MakeSample(o, "memory-huge-patch", carried);
    // The archive's own record is as large; only the patch's is read.
    Run apply = Spawn({o.halvint, "apply", "--game-dir", hugePatch.gameDirectory, "--patch-dir",
                       hugePatch.patchFolder});
    if (!check.ok || !apply.ok) Fail("a run with a 512 MiB record failed");
    fs::remove_all(hugePatch.root);
    std::printf("\nOne record of 512 MiB:\n\n| run | peak | beyond the base | in records of 512 MiB |\n"
                "|---|---:|---:|---:|\n");
    std::printf("| check of an archive holding it | %s MiB | %s MiB | %s |\n", Fixed(check.peakMiB, 1).c_str(),
                Fixed(check.peakMiB - checkBase.peakMiB, 1).c_str(),
                Fixed((check.peakMiB - checkBase.peakMiB) / 512.0, 3).c_str());
    std::printf("| apply of a patch carrying it | %s MiB | %s MiB | %s |\n", Fixed(apply.peakMiB, 1).c_str(),
                Fixed(apply.peakMiB - baseRun.peakMiB, 1).c_str(),
                Fixed((apply.peakMiB - baseRun.peakMiB) / 512.0, 3).c_str());

    // plan --json lists every record apply would append; it must not cost
    // more than apply's run of the same patch.
    sample::SampleLayout many = Shape(1000, 16, 34);
    many.patchRecords = 500000;
    auto planned = MakeSample(o, "memory-plan", many);
    Run plan = Spawn({o.halvint, "plan", "--json", "--game-dir", planned.gameDirectory, "--patch-dir",
                      planned.patchFolder});
    Run applied = Spawn({o.halvint, "apply", "--game-dir", planned.gameDirectory, "--patch-dir", planned.patchFolder});
    if (!plan.ok || !applied.ok) Fail("plan or apply of 500,000 records failed");
    fs::remove_all(planned.root);
    std::printf("\nA patch of 500,000 small records, all new, for an archive of 1,000:\n\n"
                "| run | peak | against apply |\n|---|---:|---:|\n");
    std::printf("| plan --json (lists all 500,000) | %s MiB | %s |\n", Fixed(plan.peakMiB, 1).c_str(),
                Fixed(plan.peakMiB / applied.peakMiB, 2).c_str());
    std::printf("| apply | %s MiB | 1.00 |\n", Fixed(applied.peakMiB, 1).c_str());
  }
  std::fflush(stdout);

}

// --- the run --------------------------------------------------------------------

std::string FirstLine(const char* command) {
  std::string line;
  if (std::FILE* p = ::popen(command, "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, p)) line = buffer;
    ::pclose(p);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// What a system call and a copy out of the page cache cost here: the two
// prices every figure below is made of.
void PrintMachineCosts(const Options& o) {
  fs::path file = o.work / "machine.bin";
  const std::size_t size = 64u << 20, chunk = 128u << 10;
  std::vector<char> buffer(chunk, 'x');
  {
    std::ofstream out(file, std::ios::binary);
    for (std::size_t at = 0; at < size; at += chunk) out.write(buffer.data(), chunk);
  }
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  auto seconds = [](auto begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  };
  const int calls = 200000;
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) ::lseek(fd, static_cast<off_t>(i) * 64, SEEK_SET);
  double call = seconds(begin) / calls;
  double best = 1e9;
  for (int round = 0; round < 4; ++round) {
    begin = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < size; at += chunk)
      if (::pread(fd, buffer.data(), chunk, static_cast<off_t>(at)) <= 0) break;
    best = std::min(best, seconds(begin));
  }
  ::close(fd);
  fs::remove(file);
  std::printf("- a system call (lseek) costs %s us here; the page cache is read at %s GB/s\n",
              Fixed(call * 1e6, 2).c_str(), Fixed(static_cast<double>(size) / best / 1e9, 1).c_str());
}

double Load() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// --- the exclusive open's search through other processes' open files --------------

// What /proc shows: processes, those whose descriptor table can be read, and
// the descriptors in those tables; before: processes listed ahead of pid.
struct ProcCounts {
  std::uint64_t processes = 0, readable = 0, descriptors = 0, before = 0;
};

ProcCounts CountProcesses(pid_t pid) {
  ProcCounts counts;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ++counts.processes;
    if (std::stol(name) < pid) ++counts.before;
    std::error_code ec;
    fs::directory_iterator fds(entry.path() / "fd", ec);
    if (ec) continue;
    ++counts.readable;
    for (; fds != fs::directory_iterator(); fds.increment(ec)) {
      if (ec) break;
      ++counts.descriptors;
    }
  }
  return counts;
}

// A process that keeps path open for reading without a lock, as a game under
// Wine does; -1 when it does not have it open within a few seconds.
pid_t StartHolder(const std::string& path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl("/bin/sh", "sh", "-c", "exec sleep 600 < \"$0\"", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return -1;
  struct ::stat file {};
  ::stat(path.c_str(), &file);
  const std::string held = "/proc/" + std::to_string(pid) + "/fd/0";
  for (int i = 0; i < 500; ++i) {
    struct ::stat st {};
    // The shell opens the file before it becomes sleep; wait for sleep.
    if (::stat(held.c_str(), &st) == 0 && st.st_ino == file.st_ino && st.st_dev == file.st_dev &&
        FirstLine(("cat /proc/" + std::to_string(pid) + "/comm").c_str()) == "sleep")
      return pid;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

void StopProcess(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Idle processes with descriptors open, as a desktop has them: started
// before the holder, they come before it in the search.
std::vector<pid_t> StartCrowd(int processes, int descriptors) {
  std::vector<pid_t> crowd;
  for (int i = 0; i < processes; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int d = 0; d < descriptors; ++d) ::open("/dev/null", O_RDONLY);
      ::pause();
      ::_exit(0);
    }
    if (pid > 0) crowd.push_back(pid);
  }
  // Each has its descriptors open before anything is measured.
  for (pid_t pid : crowd) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int wait = 0; wait < 500; ++wait) {
      std::error_code ec;
      auto count = std::distance(fs::directory_iterator(fds, ec), fs::directory_iterator());
      if (!ec && count >= descriptors) break;
      ::usleep(10000);
    }
  }
  return crowd;
}

struct OpenScanFigures {
  ProcCounts counts;
  Figure plain, refused;
};

OpenScanFigures MeasureOpenScan(const Options& o, const std::string& free, const std::string& held) {
  OpenScanFigures f;
  pid_t holder = StartHolder(held);
  if (holder < 0) Fail("no process could be made to hold " + held);
  std::vector<std::string> plain = {o.halvint, "check", free};
  std::vector<std::string> refused = {o.halvint, "check", held};
  // The refusal is the one looked for: the file is in use, not invalid.
  std::string inUse =
      FirstLine(("\"" + o.halvint + "\" check \"" + held + "\" 2>&1 | grep -c 'in use by another program'").c_str());
  if (inUse != "1") {
    StopProcess(holder);
    Fail("halvint check of a held archive was not refused as in use");
  }
  if (!Spawn(plain).ok) Fail("halvint check failed on " + free);
  std::vector<Run> p, r;
  for (int i = 0; i < o.repeat; ++i) {
    p.push_back(Spawn(plain));
    r.push_back(Spawn(refused));
    if (r.back().ok) Fail("halvint check of a held archive succeeded");
  }
  f.counts = CountProcesses(holder);
  StopProcess(holder);
  f.plain = Summarise(p);
  f.refused = Summarise(r);
  return f;
}

void RunOpenScanSection(const Options& o) {
  // Two copies of one small archive: one held by another process, one not,
  // so that both checks run beside the same processes.
  auto s = MakeSample(o, "open-scan", Shape(1000, 100, 70));
  const std::string free = s.archivePath, held = (fs::path(s.root) / "held.zrk").string();
  fs::copy_file(free, held);
  std::vector<OpenScanFigures> rows;
  rows.push_back(MeasureOpenScan(o, free, held));
  const int crowdProcesses = 200, crowdDescriptors = 50;
  {
    std::vector<pid_t> crowd = StartCrowd(crowdProcesses, crowdDescriptors);
    rows.push_back(MeasureOpenScan(o, free, held));
    for (pid_t pid : crowd) StopProcess(pid);
  }
  fs::remove_all(s.root);
  Heading("The exclusive open's search through other processes");
  std::printf("`halvint check` of an archive of 1,000 records that another process (`sleep`, started as `sh -c "
              "'exec sleep 600 <ARCHIVE'`) holds open without a lock, refused as in use after the search through "
              "`/proc/*/fd`, against `halvint check` of a copy that nobody else has open (no search: the system "
              "grants the lease). The search stops at the holder; /proc lists processes in ascending id. First as "
              "the machine is, then with %d more idle processes holding %d descriptors each, started before the "
              "holder.\n\n",
              crowdProcesses, crowdDescriptors);
  std::printf("| processes in /proc | with a readable descriptor table | their open descriptors | processes before "
              "the holder | check, not held | check refused, held | difference | difference per descriptor | peak "
              "memory: not held, held |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const OpenScanFigures& f : rows) {
    double difference = f.refused.seconds - f.plain.seconds;
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s ns | %s MiB, %s MiB |\n", Count(f.counts.processes).c_str(),
                Count(f.counts.readable).c_str(), Count(f.counts.descriptors).c_str(), Count(f.counts.before).c_str(),
                Time(f.plain.seconds).c_str(), Time(f.refused.seconds).c_str(), Time(difference).c_str(),
                Fixed(difference / static_cast<double>(std::max<std::uint64_t>(f.counts.descriptors, 1)) * 1e9, 0)
                    .c_str(),
                Fixed(f.plain.peakMiB, 1).c_str(), Fixed(f.refused.peakMiB, 1).c_str());
  }
  std::fflush(stdout);
}

// --- cold files ------------------------------------------------------------------

// A player's patch is rarely still in memory: these runs meet their files cold
// (cold_runs.h), beside cat and cp + sync of the same files under the same rules.
struct ColdFigure {
  double seconds = 0;         // median
  std::uint64_t reads = 0;    // median read requests
};

ColdFigure MedianOf(std::vector<ColdRun> runs, const char* what) {
  ColdFigure f;
  for (const ColdRun& r : runs)
    if (!r.ok) Fail(std::string(what) + " failed in a cold run");
  std::sort(runs.begin(), runs.end(), [](const ColdRun& a, const ColdRun& b) { return a.seconds < b.seconds; });
  f.seconds = runs[runs.size() / 2].seconds;
  std::sort(runs.begin(), runs.end(), [](const ColdRun& a, const ColdRun& b) { return a.readRequests < b.readRequests; });
  f.reads = runs[runs.size() / 2].readRequests;
  return f;
}

struct ColdRow {
  std::string what;
  ColdFigure cat, copy, run;
  // The bare merge of the same files (bare_merge.cpp), where one was run.
  ColdFigure bare{};
  bool hasBare = false;
};

void PrintColdTable(const std::vector<ColdRow>& rows, const char* catWhat, const char* copyWhat) {
  const bool bare = std::any_of(rows.begin(), rows.end(), [](const ColdRow& r) { return r.hasBare; });
  std::printf("| run | %s | %s |%s halvint | reads / cat | time / %s |%s\n", catWhat, copyWhat,
              bare ? " bare merge |" : "", copyWhat, bare ? " time / bare merge |" : "");
  std::printf("|---|---:|---:|%s---:|---:|---:|%s\n", bare ? "---:|" : "", bare ? "---:|" : "");
  for (const ColdRow& r : rows) {
    std::string bareCell, bareRatio;
    if (bare) {
      bareCell = r.hasBare ? " " + Time(r.bare.seconds) + ", " + Count(r.bare.reads) + " reads |" : " |";
      bareRatio = r.hasBare ? " " + Fixed(r.run.seconds / r.bare.seconds, 2) + " |" : " |";
    }
    std::printf("| %s | %s, %s reads | %s, %s reads |%s %s, %s reads | %s | %s |%s\n", r.what.c_str(),
                Time(r.cat.seconds).c_str(), Count(r.cat.reads).c_str(), Time(r.copy.seconds).c_str(),
                Count(r.copy.reads).c_str(), bareCell.c_str(), Time(r.run.seconds).c_str(),
                Count(r.run.reads).c_str(),
                Fixed(static_cast<double>(r.run.reads) / std::max<std::uint64_t>(1, r.cat.reads), 2).c_str(),
                Fixed(r.run.seconds / r.copy.seconds, 2).c_str(), bareRatio.c_str());
  }
}

// apply of the sample's patch to its game: cat of Data.tmp (and of the
// archive where withArchive), cp + sync of Data.tmp, and apply, in turns,
// each round on a fresh copy of the archive without receipts. warm: the
// files are left in the page cache, as a patch just unpacked finds them.
ColdRow MeasureColdApply(const Options& o, ColdRunner& cold, const sample::SampleSummary& s, const std::string& what,
                         std::uint64_t memoryLimit, bool withArchive, bool warm = false) {
  fs::path pristine = fs::path(s.root) / "pristine.zrk", copy = fs::path(s.root) / "copy.tmp";
  fs::copy_file(s.archivePath, pristine, fs::copy_options::overwrite_existing);
  auto restore = [&] {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove_all(fs::path(s.gameDirectory) / ".halvint", ec);
    fs::copy_file(pristine, s.archivePath, fs::copy_options::overwrite_existing);
  };
  std::vector<std::string> cat = {"sh", "-c", "cat \"$0\" > /dev/null", s.patchRecordFile};
  std::vector<std::string> cp = {"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", s.patchRecordFile, copy.string()};
  if (withArchive) {
    cat = {"sh", "-c", "cat \"$0\" \"$1\" > /dev/null", s.archivePath, s.patchRecordFile};
    cp = {"sh", "-c", "cat \"$0\" > /dev/null && cp \"$1\" \"$2\" && sync \"$2\"", s.archivePath,
          s.patchRecordFile, copy.string()};
  }
  std::vector<std::string> apply = {o.halvint, "apply", "--quiet", "--game-dir",
                                    fs::absolute(s.gameDirectory).string(), "--patch-dir",
                                    fs::absolute(s.patchFolder).string()};
  std::vector<std::string> bare = {(fs::path(o.halvint).parent_path() / "halvint-bare-merge").string(),
                                   s.archivePath, s.patchRecordFile};
  // Where the memory cannot keep Data.tmp, the bare merge places its records too.
  if (memoryLimit != 0) bare.insert(bare.begin() + 1, "--place");
  const std::vector<fs::path> files =
      warm ? std::vector<fs::path>{} : std::vector<fs::path>{s.patchRecordFile, s.archivePath};
  // Once uncounted: the programs and libraries come into the cache.
  for (const auto* argv : {&cat, &cp, &bare, &apply}) {
    restore();
    cold.Run(*argv, files, memoryLimit);
  }
  std::vector<ColdRun> c, k, b, a;
  for (int i = 0; i < o.repeat; ++i) {
    restore();
    c.push_back(cold.Run(cat, files, memoryLimit));
    restore();
    k.push_back(cold.Run(cp, files, memoryLimit));
    restore();
    b.push_back(cold.Run(bare, files, memoryLimit));
    restore();
    a.push_back(cold.Run(apply, files, memoryLimit));
  }
  // The game as it was, for whatever is measured on it next.
  restore();
  std::error_code ec;
  fs::remove(copy, ec);
  fs::remove(pristine, ec);
  ColdRow row{what, MedianOf(c, "cat"), MedianOf(k, "cp + sync"), MedianOf(a, "halvint apply")};
  row.bare = MedianOf(b, "bare merge");
  row.hasBare = true;
  return row;
}

// A command that only reads, against cat of the files it reads.
ColdRow MeasureColdRead(const Options& o, ColdRunner& cold, const std::string& what,
                        const std::vector<std::string>& argv, const std::vector<fs::path>& files) {
  std::vector<std::string> cat = {"cat"};
  for (const fs::path& f : files) cat.push_back(f.string());
  std::vector<std::string> catQuiet = {"sh", "-c", "exec \"$@\" > /dev/null", "sh"};
  catQuiet.insert(catQuiet.end(), cat.begin(), cat.end());
  cold.Run(catQuiet, files);
  cold.Run(argv, files);
  std::vector<ColdRun> c, r;
  for (int i = 0; i < o.repeat; ++i) {
    c.push_back(cold.Run(catQuiet, files));
    r.push_back(cold.Run(argv, files));
  }
  ColdRow row{what, MedianOf(c, "cat"), {}, MedianOf(r, what.c_str())};
  row.copy = row.cat;
  return row;
}

// The row in a memory cgroup of 128 MiB alone: 20,000 records of 16 KiB in
// random key order, the row furthest from its target and the noisiest, so
// that it can be taken with more runs in the time the whole section takes.
void RunColdMemorySection(const Options& o) {
  ColdRunner cold(o.work);
  Heading("Cold files in a memory cgroup");
  if (!cold.CanLimitMemory()) Fail("a memory cgroup needs root and a memory controller");
  std::printf("%s", cold.Describe().c_str());
  std::printf("- each figure: median of %d runs, taken in turns with its baselines\n\n", o.repeat);
  sample::SampleLayout shape = Shape(1000, 100, 50);
  shape.patchRecords = o.quick ? 2000 : 20000;
  shape.overlapPercent = 0;
  shape.dataSize = 16384;
  shape.fixedLength = true;
  auto s = MakeSample(o, "cold-apply", shape);
  std::vector<ColdRow> rows;
  rows.push_back(MeasureColdApply(o, cold, s,
                                  "apply, " + Count(shape.patchRecords) +
                                      " records of 16 KiB, random key order, in a memory cgroup of 128 MiB",
                                  128ull << 20, false));
  fs::remove_all(s.root);
  PrintColdTable(rows, "cat Data.tmp", "cp + sync");
  std::fflush(stdout);
}

void RunColdSection(const Options& o) {
  ColdRunner cold(o.work);
  Heading("Cold files");
  std::printf("%s", cold.Describe().c_str());
  std::printf("- each figure: median of %d runs, taken in turns with its baselines\n\n", o.repeat);

  std::vector<ColdRow> rows, warm;
  const std::vector<std::uint32_t> sizes = o.quick ? std::vector<std::uint32_t>{2000}
                                                   : std::vector<std::uint32_t>{2000, 20000};
  for (bool keyOrder : {false, true}) {
    for (std::uint32_t records : sizes) {
      sample::SampleLayout shape = Shape(1000, 100, 50);
      shape.patchRecords = records;
      shape.overlapPercent = 0;
      shape.dataSize = 16384;
      shape.fixedLength = true;
      shape.patchInKeyOrder = keyOrder;
      auto s = MakeSample(o, "cold-apply", shape);
      rows.push_back(MeasureColdApply(o, cold, s,
                                      "apply, " + Count(records) + " records of 16 KiB, " +
                                          (keyOrder ? "key order" : "random key order"),
                                      0, false));
      if (!keyOrder && records == sizes.back() && cold.CanLimitMemory())
        rows.push_back(MeasureColdApply(o, cold, s, "the same in a memory cgroup of 128 MiB", 128ull << 20, false));
      // Warm, what reading in file order must not cost: against the bare
      // merge's key-order reads, writes and four flushes.
      if (!keyOrder)
        warm.push_back(MeasureColdApply(o, cold, s, "apply, " + Count(records) + " records of 16 KiB, random key order",
                                        0, false, true));
      fs::remove_all(s.root);
    }
  }
  std::printf("Applying a patch to a game of 1,000 records, against `cat Data.tmp` and `cp Data.tmp` + `sync`:\n\n");
  PrintColdTable(rows, "cat Data.tmp", "cp + sync");
  std::printf("\nThe same warm, every file left in the page cache (reads: requests the device still saw):\n\n");
  PrintColdTable(warm, "cat Data.tmp", "cp + sync");
  std::fflush(stdout);

  sample::SampleLayout shape = Shape(o.quick ? 10000 : 100000, 16384, 51);
  shape.fixedLength = true;
  shape.patchRecords = 2000;
  shape.overlapPercent = 0;
  auto s = MakeSample(o, "cold-large", shape);
  std::vector<ColdRow> large;
  large.push_back(MeasureColdApply(o, cold, s, "apply, 2,000 records of 16 KiB", 0, true));
  std::printf("\nA game of %s records of 16 KiB (%s), against cat of both files and cat of the archive with "
              "`cp Data.tmp` + `sync`:\n\n",
              Count(shape.archiveRecords).c_str(), Bytes(fs::file_size(s.archivePath)).c_str());
  PrintColdTable(large, "cat of both", "cat + cp + sync");
  const std::string game = fs::absolute(s.gameDirectory).string(), patch = fs::absolute(s.patchFolder).string();
  std::vector<ColdRow> reads;
  reads.push_back(MeasureColdRead(o, cold, "check", {o.halvint, "check", s.archivePath}, {s.archivePath}));
  reads.push_back(MeasureColdRead(o, cold, "plan", {o.halvint, "plan", "--game-dir", game, "--patch-dir", patch},
                                  {s.archivePath, s.patchRecordFile}));
  if (std::system(("\"" + o.halvint + "\" apply --quiet --game-dir \"" + game + "\" --patch-dir \"" + patch + "\"")
                      .c_str()) != 0)
    Fail("halvint apply failed before verify");
  reads.push_back(MeasureColdRead(o, cold, "verify", {o.halvint, "verify", "--game-dir", game, "--patch-dir", patch},
                                  {s.archivePath, s.patchRecordFile}));
  std::printf("\nReading commands on the same game, against cat of the files each reads (the archive; for plan and "
              "verify Data.tmp too):\n\n");
  PrintColdTable(reads, "cat", "cat");
  fs::remove_all(s.root);
  std::fflush(stdout);
}


// --- a patch's manifest --------------------------------------------------------

// apply of a patch that make wrote, with its manifest, against the same patch
// without it: the checks of the patch's files and of the base against none.
// Warm, and with every file dropped from the page cache before each run
// where ColdRunner can (cold_runs.h).
struct ManifestRow {
  std::string what;
  Figure without, with;
  ColdFigure coldWithout, coldWith;
  bool cold = false;
};

ManifestRow MeasureManifest(const Options& o, ColdRunner& cold, const std::string& what, std::uint32_t records,
                            std::uint32_t looseFiles) {
  ManifestRow row;
  row.what = what;
  sample::SampleLayout shape = Shape(1000, 16384, 90 + records + looseFiles);
  shape.patchRecords = records;
  shape.overlapPercent = 0;
  shape.fixedLength = true;
  auto s = MakeSample(o, "manifest", shape);
  const fs::path root = s.root, fresh = root / "new-game", pristine = root / "pristine.zrk";
  fs::copy(s.gameDirectory, fresh, fs::copy_options::recursive);
  if (!Spawn({o.halvint, "apply", "--no-receipt", "--game-dir", fresh.string(), "--patch-dir", s.patchFolder}).ok)
    Fail("halvint apply failed on the new game of the manifest's sample");
  // Loose files the new game holds and the old one does not, in folders
  // both have: apply creates no folder.
  for (const char* folder : kDeployFolders) fs::create_directories(fs::path(s.gameDirectory) / "New" / folder);
  for (std::uint32_t i = 0; i < looseFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05u.dat", i);
    const fs::path folder = fresh / "New" / kDeployFolders[i % std::size(kDeployFolders)];
    fs::create_directories(folder);
    WriteLooseFile(folder / name, 2048, i * 3 + 1);
  }
  const fs::path made = root / "made", bare = root / "bare";
  if (!Spawn({o.halvint, "make", "--from", s.gameDirectory, "--to", fresh.string(), "--out", made.string(),
              "--name", "bench", "--from-version", "1.0", "--to-version", "1.1"})
           .ok)
    Fail("halvint make failed for the manifest's sample");
  fs::copy(made, bare, fs::copy_options::recursive);
  fs::remove_all(bare / ".halvint-patch");
  if (!fs::exists(made / ".halvint-patch")) Fail("make wrote no manifest");
  fs::copy_file(s.archivePath, pristine, fs::copy_options::overwrite_existing);
  const fs::path game = s.gameDirectory;
  // The old game as it was: the archive, no receipts, no loose files of the patch.
  auto restore = [&] {
    std::error_code ec;
    fs::remove_all(game / ".halvint", ec);
    for (const char* folder : kDeployFolders) {
      fs::remove_all(game / "New" / folder, ec);
      fs::create_directories(game / "New" / folder);
    }
    fs::copy_file(pristine, s.archivePath, fs::copy_options::overwrite_existing);
  };
  auto apply = [&](const fs::path& patch) {
    return std::vector<std::string>{o.halvint, "apply", "--quiet", "--game-dir", fs::absolute(game).string(),
                                    "--patch-dir", fs::absolute(patch).string()};
  };
  std::vector<Run> a, b;
  for (int i = 0; i < o.repeat + 1; ++i) {
    restore();
    Run without = Spawn(apply(bare));
    restore();
    Run with = Spawn(apply(made));
    if (!without.ok || !with.ok) Fail("halvint apply failed on the manifest's sample");
    if (i == 0) continue;  // the warm-up
    a.push_back(without);
    b.push_back(with);
  }
  row.without = Summarise(a);
  row.with = Summarise(b);
  if (cold.CanLimitMemory()) {
    // Every file the runs read: the archive and both patch folders whole.
    std::vector<fs::path> files = {s.archivePath};
    for (const fs::path& folder : {made, bare})
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::vector<ColdRun> ca, cb;
    for (int i = 0; i < o.repeat; ++i) {
      restore();
      ca.push_back(cold.Run(apply(bare), files));
      restore();
      cb.push_back(cold.Run(apply(made), files));
    }
    row.coldWithout = MedianOf(ca, "apply without a manifest");
    row.coldWith = MedianOf(cb, "apply with a manifest");
    row.cold = true;
  }
  fs::remove_all(root);
  return row;
}

void RunManifestSection(const Options& o) {
  ColdRunner cold(o.work);
  std::vector<ManifestRow> rows;
  rows.push_back(MeasureManifest(o, cold, "2,000 records of 16 KiB", 2000, 0));
  if (!o.quick) rows.push_back(MeasureManifest(o, cold, "20,000 records of 16 KiB", 20000, 0));
  rows.push_back(MeasureManifest(o, cold, "3,000 loose files of 2 KiB", 0, 3000));
  Heading("A patch's manifest");
  std::printf("apply of a patch that make wrote, with its manifest and without it (the same folder, its "
              ".halvint-patch removed), in turns, onto the old game restored each round; target: at most 1.10 "
              "times without.\n\n");
  std::printf("| patch | without, warm | with, warm | ratio | without, cold | with, cold | ratio, cold | reads, "
              "cold: without, with |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const ManifestRow& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.what.c_str(), Time(r.without.seconds).c_str(),
                Time(r.with.seconds).c_str(), Fixed(r.with.seconds / r.without.seconds, 2).c_str(),
                r.cold ? Time(r.coldWithout.seconds).c_str() : "-", r.cold ? Time(r.coldWith.seconds).c_str() : "-",
                r.cold ? Fixed(r.coldWith.seconds / r.coldWithout.seconds, 2).c_str() : "-",
                r.cold ? (Count(r.coldWithout.reads) + ", " + Count(r.coldWith.reads)).c_str() : "-");
  std::fflush(stdout);
}

int RunAll(const Options& o) {
  fs::create_directories(o.work);
  std::printf("# halvint benchmark\n\n");
  std::printf("- machine: %s, %ld cores, %s RAM\n",
              FirstLine("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1").c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN),
              Bytes(static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE)).c_str());
  std::printf("- system: %s; work folder on %s\n", FirstLine("uname -sr").c_str(),
              FirstLine(("stat -f -c %T \"" + o.work.string() + "\"").c_str()).c_str());
  std::printf("- load average at the start: %.2f\n", Load());
  PrintMachineCosts(o);
  std::printf("- each figure: median wall time of %d runs (page cache warm); memory: the largest peak resident "
              "set of those runs\n",
              o.repeat);

  if (!o.only.empty()) {
    if (o.only == "make") {
      RunMakeSection(o);
    } else if (o.only == "apply") {
      fs::remove_all(RunApplySection(o).patch.root);
    } else if (o.only == "deploy") {
      RunDeploySection(o);
    } else if (o.only == "memory") {
      std::vector<std::uint32_t> counts = SmallCounts(o);
      Figure checkBase = MeasureCheckBase(o);
      RunMemorySection(o, counts, checkBase, MeasureSmallRows(o, counts));
    } else if (o.only == "open-scan") {
      RunOpenScanSection(o);
    } else if (o.only == "receipt") {
      RunReceiptSection(o);
    } else if (o.only == "cold") {
      RunColdSection(o);
    } else if (o.only == "cold-memory") {
      RunColdMemorySection(o);
    } else if (o.only == "manifest") {
      RunManifestSection(o);
    }
    std::printf("\n- load average at the end: %.2f\n", Load());
    return 0;
  }

  // 1. Opening an archive.
  std::vector<std::uint32_t> counts = SmallCounts(o);
  Figure checkBase = MeasureCheckBase(o);
  std::vector<OpenFigures> small = MeasureSmallRows(o, counts), large;
  for (std::uint32_t n : {std::uint32_t{1000}, std::uint32_t{10000}}) {
    auto s = MakeSample(o, "open-large", Shape(n, 65536, 3));
    large.push_back(MeasureOpen(o, s.archivePath, n));
    fs::remove_all(s.root);
  }
  Heading("Opening an archive");
  std::printf("Small records (50..150 bytes of data, 100 on average):\n\n");
  PrintOpenTable(small, "~100 B");
  std::printf("\n");
  PrintGrowth(small);
  std::printf("\nLarge records (32..96 KiB of data, 64 KiB on average):\n\n");
  PrintOpenTable(large, "~64 KiB");
  std::printf("\n");
  PrintGrowth(large);
  std::fflush(stdout);

  // 2. Applying a patch.
  ApplySection applying = RunApplySection(o);

  // 3. Deploying loose files.
  RunDeploySection(o);

  // 4. Making a patch.
  RunMakeSection(o);

  // 5. Memory per key, and a record of 512 MiB.
  RunMemorySection(o, counts, checkBase, small);

  // 6. What the exclusive open's search through other processes costs.
  RunOpenScanSection(o);

  // 7. Receipts: what they cost apply, undo and verify; and what a patch's
  // manifest costs apply.
  RunReceiptSection(o);
  RunManifestSection(o);

  // 8. Near the format's 2 GiB limit.
  if (o.scale && !o.quick) {
    Heading("Near 2 GiB");
    std::vector<OpenFigures> bigSmall, bigLarge;
    {
      auto s = MakeSample(o, "scale-small", Shape(16000000, 100, 40));
      bigSmall.push_back(small.back());
      bigSmall.push_back(MeasureOpen(o, s.archivePath, 16000000));
      std::printf("Small records, against the largest of the table above (archive on disk: %s):\n\n",
                  Bytes(DiskBytes(s.archivePath)).c_str());
      fs::remove_all(s.root);
    }
    PrintOpenTable(bigSmall, "~100 B");
    std::printf("\n");
    PrintGrowth(bigSmall);
    double beyond = bigSmall.back().check.peakMiB - checkBase.peakMiB;
    std::printf("- memory of check beyond the base: %s bytes per key\n",
                Fixed(beyond * 1048576.0 / 16000000.0, 1).c_str());
    {
      sample::SampleLayout shape = Shape(32000, 65536, 41);
      shape.sparseData = true;
      auto s = MakeSample(o, "scale-large", shape);
      bigLarge.push_back(large.back());
      bigLarge.push_back(MeasureOpen(o, s.archivePath, 32000));
      std::printf("\nLarge records, against the largest of the table above; the archive near 2 GiB is sparse (its data "
                  "are holes; on disk: %s):\n\n",
                  Bytes(DiskBytes(s.archivePath)).c_str());
      fs::remove_all(s.root);
    }
    PrintOpenTable(bigLarge, "~64 KiB");
    std::printf("\n");
    PrintGrowth(bigLarge);
    {
      auto game = MakeSample(o, "scale-game", Shape(13500000, 100, 42));
      applying.rows.push_back(MeasureApply(o, game, applying.patch, 13500000, applying.patchRecords));
      fs::remove_all(game.root);
    }
    std::printf("\nApplying the same patch to an archive that ends near 2 GiB:\n\n");
    PrintApplyTable(applying.rows, "16 KiB");
  }
  fs::remove_all(applying.patch.root);
  std::printf("\n- load average at the end: %.2f\n", Load());
  PrintMachineCosts(o);
  return 0;
}

// The section an --X-only option names, or nullptr.
const char* OnlyOption(const std::string& option) {
  for (const char* section : {"apply", "make", "deploy", "memory", "open-scan", "receipt", "manifest", "cold-memory"})
    if (option == std::string("--") + section + "-only") return section;
  return nullptr;
}

int Usage() {
  std::fprintf(stderr,
               "usage: halvint-bench run --halvint PATH --work DIR [--repeat N] [--quick] [--no-scale]\n"
               "                         [--apply-only | --make-only | --deploy-only | --memory-only | --open-scan-only |\n"
               "                          --receipt-only | --manifest-only | --cold | --cold-memory-only]\n"
               "       halvint-bench scan FILE\n");
  return 64;
}

}  // namespace
}  // namespace halvint::bench

int main(int argc, char** argv) {
  using namespace halvint::bench;
  if (argc == 3 && std::strcmp(argv[1], "scan") == 0) {
    std::int64_t records = BaselineScan(argv[2]);
    std::printf("%lld\n", static_cast<long long>(records));
    return records > 0 ? 0 : 2;
  }
  if (argc < 2 || std::strcmp(argv[1], "run") != 0) return Usage();
  Options o;
  o.self = fs::canonical("/proc/self/exe").string();
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--halvint" && i + 1 < argc)
      o.halvint = fs::absolute(argv[++i]).string();
    else if (a == "--work" && i + 1 < argc)
      o.work = fs::absolute(argv[++i]);
    else if (a == "--repeat" && i + 1 < argc)
      o.repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--quick")
      o.quick = true;
    else if (a == "--no-scale")
      o.scale = false;
    else if (a == "--cold" && (o.only.empty() || o.only == "cold"))
      o.only = "cold";
    else if (OnlyOption(a) && (o.only.empty() || o.only == OnlyOption(a)))
      o.only = OnlyOption(a);
    else
      return Usage();
  }
  if (o.halvint.empty() || o.work.empty()) return Usage();
  return RunAll(o);
}

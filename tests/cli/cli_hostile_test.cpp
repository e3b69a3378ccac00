// The built tool in the surroundings Linux players give it: a game under Wine
// that holds the archive without a lock, standard streams closed or closing
// early, FIFOs, sockets and devices where files belong, archives that cannot
// be written (read-only, immutable, on a read-only mount), odd arguments.
// Each case runs the tool as a child process, with a generous limit after
// which a child that still runs is killed and the case fails.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <set>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/child_process.h"
#include "support/unlocked_holder.h"

extern char** environ;

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// What a standard stream of the child is.
enum class Stream {
  kFile,        // a file of the test, read afterwards
  kClosed,      // closed, as by 2>&-
  kClosedPipe,  // a pipe whose reader has gone, as after head -1
  kFull,        // /dev/full: every write fails
};

struct ChildRun {
  int code = -1;        // exit status; 128 + signal when killed by one
  bool hung = false;    // still running at the limit, and killed
  std::string out, err;
};

constexpr auto kLimit = std::chrono::seconds(120);

void Arrange(posix_spawn_file_actions_t* actions, int fd, Stream stream, const std::string& file, int pipeEnd) {
  switch (stream) {
    case Stream::kFile:
      posix_spawn_file_actions_addopen(actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Stream::kClosed:
      posix_spawn_file_actions_addclose(actions, fd);
      break;
    case Stream::kClosedPipe:
      posix_spawn_file_actions_adddup2(actions, pipeEnd, fd);
      break;
    case Stream::kFull:
      posix_spawn_file_actions_addopen(actions, fd, "/dev/full", O_WRONLY, 0);
      break;
  }
}

// Runs the tool, or program with args when one is named.
ChildRun RunChild(const TempDir& dir, const std::vector<std::string>& args, Stream out = Stream::kFile,
                  Stream err = Stream::kFile, bool closeInput = false, const char* program = HALVINT_TOOL) {
  ChildRun run;
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (closeInput) posix_spawn_file_actions_addclose(&actions, 0);
  Arrange(&actions, 1, out, dir.Join("out.txt"), pipeFds[1]);
  Arrange(&actions, 2, err, dir.Join("err.txt"), pipeFds[1]);
  std::vector<std::string> copies{program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment{"LC_ALL=C.UTF-8"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) environment.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child starts with SIGPIPE as a shell would leave it: fatal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The reader goes away before the child writes anything.
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  if (spawned != 0) return run;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (out == Stream::kFile) run.out = dir.Read("out.txt");
  if (err == Stream::kFile) run.err = dir.Read("err.txt");
  return run;
}

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::SampleLayout shape;
    shape.archiveRecords = 40;
    shape.patchRecords = 30;
    MakeSample(s_, shape);
    archiveBefore_ = ReadFileBytes(s_.archive());
    expected_ = ExpectedMerge(archiveBefore_, ReadFileBytes(s_.patchRecords()));
    patchFiles_ = Snapshot(s_.patch());
  }
  std::vector<std::string> Apply() const { return {"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()}; }
  // Every loose file of the patch arrived below New with its own bytes.
  void ExpectLooseFilesDeployed() const {
    std::size_t compared = 0;
    for (const auto& [path, state] : patchFiles_) {
      std::string relative = fs::relative(path, s_.patch()).string();
      std::string name = fs::path(relative).filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The patch's own files, a dot folder, and a folder the game lacks stay behind.
      const std::set<std::string> own = {"data.tmp",    "halvint.exe",    "msvcm80.dll", "msvcp80.dll",
                                         "msvcr80.dll", "autoupdate.bin", "zandrel.exe"};
      if (own.count(name) || relative.rfind(".svn", 0) == 0 || relative.rfind("Maps", 0) == 0) continue;
      EXPECT_TRUE(ReadFileBytes(s_.game() + "/New/" + relative) == state.bytes) << relative;
      ++compared;
    }
    EXPECT_GT(compared, 0u) << "the sample has loose files";
  }
  std::string NotOpenedLine() const { return std::string(kNotOpenedPrefixUtf8) + ShownArchiveBelow(s_.game()) + ")\n"; }

  Sample s_;
  Bytes archiveBefore_, expected_;
  std::map<std::string, FileState> patchFiles_;
};

// A holder forked from this test runs as this test program: the name the
// tool should give it, and its pid.
std::string HeldBy(const UnlockedHolder& holder) {
  return fs::path(ThisProgram()).filename().string() + " (pid " + std::to_string(holder.Pid()) + ")";
}

// Wine keeps a Windows program's exclusive open to itself and takes no Unix
// lock; a native program may not lock either. apply leaves such an archive
// alone and names each holder.
TEST_F(HostileTest, AnArchiveOpenInAnotherProcessWithoutALockIsLeftAlone) {
  UnlockedHolder reader(s_.archive());
  UnlockedHolder writer(s_.archive(), true);
  ASSERT_TRUE(reader.Holding() && writer.Holding());
  ChildRun run = RunChild(s_.dir, Apply());
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find(NotOpenedLine()), std::string::npos) << run.err;
  const UnlockedHolder& first = reader.Pid() < writer.Pid() ? reader : writer;
  const UnlockedHolder& second = reader.Pid() < writer.Pid() ? writer : reader;
  EXPECT_NE(run.err.find(": it is in use by " + HeldBy(first) + ", " + HeldBy(second) + "\n"), std::string::npos)
      << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_) << "the archive was written under its holder";
}

// Whoever only reads goes on while the game runs, and says who holds the
// file: the output is the one without a holder, to the byte.
TEST_F(HostileTest, ReadOnlyCommandsReadAnArchiveThatAnotherProcessHolds) {
  const std::string newGame = s_.dir.Join("new game"), made = s_.dir.Join("made");
  fs::copy(s_.game(), newGame, fs::copy_options::recursive);
  s_.dir.Write("new game/New/added.txt", "added");
  const std::vector<std::vector<std::string>> commands = {
      {"check", s_.archive()},
      {"list", "--json", s_.archive()},
      {"make", "--from", s_.game(), "--to", newGame, "--out", made},
  };
  std::vector<ChildRun> alone;
  for (const auto& command : commands) {
    alone.push_back(RunChild(s_.dir, command));
    fs::remove_all(made);
  }
  ChildRun planAlone = RunChild(s_.dir, {"plan", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  ASSERT_EQ(planAlone.code, 0) << planAlone.err;
  const std::vector<std::string> verifyCommand = {"verify", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()};
  ChildRun verifyAlone = RunChild(s_.dir, verifyCommand);
  ASSERT_EQ(verifyAlone.code, 2) << "the patch is not applied yet: " << verifyAlone.out;
  ASSERT_GT(nlohmann::json::parse(verifyAlone.out)["keysChecked"].get<int>(), 0) << verifyAlone.out;

  for (bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "a holder that reads and writes" : "a holder that reads");
    UnlockedHolder holder(s_.archive(), writing);
    ASSERT_TRUE(holder.Holding());
    const std::string note =
        "halvint: note: " + s_.archive() + " is open in " + HeldBy(holder) + "; read as it stood\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(commands[i][0]);
      ChildRun run = RunChild(s_.dir, commands[i]);
      fs::remove_all(made);
      EXPECT_EQ(alone[i].code, 0) << alone[i].err;
      EXPECT_EQ(run.code, alone[i].code) << run.err;
      EXPECT_EQ(run.out, alone[i].out);
      EXPECT_EQ(run.err, note + alone[i].err);
    }

    // verify only reads: beside the holder it finds what it finds alone.
    ChildRun verify = RunChild(s_.dir, verifyCommand);
    EXPECT_EQ(verify.code, verifyAlone.code) << verify.err;
    EXPECT_EQ(verify.out, verifyAlone.out);

    // plan reads the whole plan and foretells that apply would refuse.
    ChildRun plan = RunChild(s_.dir, {"plan", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
    EXPECT_EQ(plan.code, 2) << plan.err;
    EXPECT_EQ(plan.err, "halvint: note: " + ShownArchiveBelow(s_.game()) + " is open in " + HeldBy(holder) +
                            "; read as it stood\n");
    nlohmann::json expected = nlohmann::json::parse(planAlone.out);
    ASSERT_FALSE(expected["append"].empty()) << "the sample has records to append";
    expected["archiveOpened"] = false;
    expected["archiveFailure"] = "it is in use by " + HeldBy(holder);
    expected["status"] = 2;
    expected["exitCode"] = 2;
    expected["outcome"] = "archive-not-opened";
    expected["receipt"] = nullptr;
    expected["receiptNotKept"] = "a file the run needs is held by another program";
    std::string text = NotOpenedLine();
    expected["text"] = text.substr(0, text.size() - 1);
    EXPECT_EQ(nlohmann::json::parse(plan.out), expected);
  }
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
}

// Starts a process that runs as name (its first word), with env as its whole
// environment, until killed, holding file open when one is given; its pid,
// or -1.
pid_t StartNamed(const std::string& name, const std::vector<std::string>& env, const std::string& file = "") {
  std::string shell = "bash", script = "[ -z \"$1\" ] || exec 3<\"$1\"; exec -a \"$0\" sleep 120", program = name,
              held = file;
  char dashC[] = "-c";
  char* argv[] = {shell.data(), dashC, script.data(), program.data(), held.data(), nullptr};
  std::vector<std::string> copies = env;
  std::vector<char*> envp;
  for (std::string& e : copies) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// Whether the process runs under its new name yet.
bool Named(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first == name;
}

// Under Wine a Windows program's files are held by the Wine server of its
// prefix, which works in a folder named after the prefix's device and
// inode; the player knows the program, which Wine names by its Windows
// path. Here each is played by a process of the test.
TEST_F(HostileTest, AFileAWineServerKeepsIsNamedByTheWindowsProgramsOfItsPrefix) {
  ASSERT_TRUE(s_.dir.MakeDir("prefix"));
  struct stat prefix;
  ASSERT_EQ(::stat(s_.dir.Join("prefix").c_str(), &prefix), 0);
  char server[96];
  std::snprintf(server, sizeof server, "wine-test/server-%llx-%llx", static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  ASSERT_TRUE(s_.dir.MakeDir(server));
  const std::string inPrefix = "WINEPREFIX=" + s_.dir.Join("prefix");
  const std::string gameName = "C:\\Games\\Zandrel\\Zandrel.exe", launcherName = "Z:\\opt\\launcher\\Launcher.exe";

  struct Case {
    const char* name;
    bool gameUsedTheFile;  // a program that has read the file keeps it open itself
  };
  for (const Case& c : {Case{"only the server holds it", false}, Case{"the game has used it", true}}) {
    SCOPED_TRACE(c.name);
    pid_t game = StartNamed(gameName, {inPrefix}, c.gameUsedTheFile ? s_.archive() : "");
    pid_t launcher = StartNamed(launcherName, {inPrefix});
    pid_t service = StartNamed("C:\\windows\\system32\\services.exe", {inPrefix});
    pid_t elsewhere = StartNamed("C:\\Games\\Other.exe", {"WINEPREFIX=" + s_.dir.path()});
    // The server: the archive open, in its folder.
    ChildRun apply, check;
    {
      const std::string serverFolder = s_.dir.Join(server);
      std::error_code ignored;
      fs::path here = fs::current_path(ignored);
      fs::current_path(serverFolder);
      UnlockedHolder wineServer(s_.archive());
      fs::current_path(here);
      ASSERT_TRUE(wineServer.Holding());
      for (int i = 0; i < 400 && !(Named(game, gameName) && Named(launcher, launcherName)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      apply = RunChild(s_.dir, Apply());
      check = RunChild(s_.dir, {"check", s_.archive()});
    }
    for (pid_t pid : {game, launcher, service, elsewhere}) {
      int status;
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    std::string named = "Zandrel.exe (pid " + std::to_string(game) + ")";
    if (!c.gameUsedTheFile) {
      std::string other = "Launcher.exe (pid " + std::to_string(launcher) + ")";
      named = game < launcher ? named + ", " + other : other + ", " + named;
    }
    EXPECT_EQ(apply.code, 2);
    EXPECT_NE(apply.err.find(": it is in use by " + named + "\n"), std::string::npos) << apply.err;
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.err, "halvint: note: " + s_.archive() + " is open in " + named + "; read as it stood\n");
  }
}

// The patch's Data.tmp held by another program: the plan reads it and
// foretells that apply, which takes it to itself, fails.
TEST_F(HostileTest, APlanReadsAPatchRecordFileThatAnotherProcessHolds) {
  UnlockedHolder holder(s_.patchRecords());
  ASSERT_TRUE(holder.Holding());
  ChildRun plan = RunChild(s_.dir, {"plan", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  EXPECT_EQ(plan.err, "halvint: note: " + s_.patch() + "/Data.tmp is open in " + HeldBy(holder) +
                          "; read as it stood\n");
  nlohmann::json report = nlohmann::json::parse(plan.out);
  EXPECT_EQ(report["patchRecordFile"], "in-use");
  EXPECT_GT(report["patchRecords"].get<int>(), 0);
  EXPECT_FALSE(report["append"].empty()) << "the records are read all the same";
  ChildRun apply = RunChild(s_.dir, Apply());
  EXPECT_EQ(apply.code, 2) << apply.err;
  EXPECT_EQ(plan.code, apply.code);
  EXPECT_EQ(report["exitCode"], apply.code);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
}

TEST_F(HostileTest, ClosedStandardStreamsLeaveTheDeployedFilesAlone) {
  struct Case {
    const char* name;
    Stream out, err;
    bool closeInput;
  };
  const Case cases[] = {
      {"2>&-", Stream::kFile, Stream::kClosed, false},
      {">&- 2>&-", Stream::kClosed, Stream::kClosed, false},
      {"<&- >&- 2>&-", Stream::kClosed, Stream::kClosed, true},
  };
  // A merge long enough for progress lines to be written while the archive
  // is open: where it got descriptor 1 or 2, they would land inside it.
  sample::SampleLayout shape;
  shape.archiveRecords = 100;
  shape.patchRecords = 60000;
  shape.dataSize = 16;
  Sample big;
  MakeSample(big, shape);
  const Bytes before = ReadFileBytes(big.archive());
  const Bytes expected = ExpectedMerge(before, ReadFileBytes(big.patchRecords()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(big.archive(), before));
    ChildRun run = RunChild(big.dir, {"apply", "--game-dir", big.game(), "--patch-dir", big.patch()}, c.out, c.err,
                            c.closeInput);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(ReadFileBytes(big.archive()) == expected) << "the archive is not the merge";
    ChildRun small = RunChild(s_.dir, Apply(), c.out, c.err, c.closeInput);
    EXPECT_EQ(small.code, 0);
    ExpectLooseFilesDeployed();
  }
}

TEST_F(HostileTest, AReaderThatGoesAwayDoesNotStopTheRun) {
  ChildRun run = RunChild(s_.dir, Apply(), Stream::kClosedPipe, Stream::kClosedPipe);
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.code, 0) << "128 + 13 is SIGPIPE";
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected_);
  ExpectLooseFilesDeployed();
}

// verify and undo with nobody to read them. No run dies of SIGPIPE; undo's
// result is the game itself, taken back whatever becomes of its report.
// What verify wrote before its reader left may have reached the pipe: then
// it succeeded; otherwise it failed, saying so (a result that cannot be
// written at all is in the test below).
TEST_F(HostileTest, VerifyAndUndoWithTheirOutputClosedOrGone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Stream out;
    bool undoes;  // the run is taken back, and the exit status is 0
  };
  const std::vector<std::string> game = {"--game-dir", s_.game()};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), game.begin(), game.end());
    return args;
  };
  const Case cases[] = {
      {"verify | head -c0", with({"verify"}), Stream::kClosedPipe, false},
      {"verify --json | head -c0", with({"verify", "--json"}), Stream::kClosedPipe, false},
      {"verify >&-", with({"verify"}), Stream::kClosed, false},
      {"undo --list | head -c0", with({"undo", "--list"}), Stream::kClosedPipe, false},
      {"undo | head -c0", with({"undo"}), Stream::kClosedPipe, true},
      {"undo --json | head -c0", with({"undo", "--json"}), Stream::kClosedPipe, true},
      {"undo >&-", with({"undo"}), Stream::kClosed, true},
      {"undo >/dev/full", with({"undo"}), Stream::kFull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(s_.archive(), archiveBefore_));
    fs::remove_all(fs::path(s_.game()) / ".halvint");
    ASSERT_EQ(RunChild(s_.dir, Apply()).code, 0);
    ASSERT_TRUE(ReadFileBytes(s_.archive()) == expected_);
    ChildRun run = RunChild(s_.dir, c.args, c.out);
    EXPECT_FALSE(run.hung);
    if (c.undoes || c.out == Stream::kClosed) {
      EXPECT_EQ(run.code, 0) << run.err;
    } else {
      EXPECT_TRUE(run.code == 0 || (run.code == 2 && run.err.find("could not be written") != std::string::npos))
          << "128 + 13 is SIGPIPE: " << run.code << " " << run.err;
    }
    EXPECT_TRUE(ReadFileBytes(s_.archive()) == (c.undoes ? archiveBefore_ : expected_));
    EXPECT_EQ(fs::exists(fs::path(s_.game()) / ".halvint" / "00000001.receipt"), !c.undoes);
  }
}

TEST_F(HostileTest, AResultThatCannotBeWrittenIsAFailure) {
  const std::vector<std::vector<std::string>> commands = {
      {"--version"},
      {"check", s_.archive()},
      {"check", "--json", s_.archive()},
      {"list", s_.archive()},
      {"plan", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"plan", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"verify", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"verify", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"undo", "--list", "--game-dir", s_.game()},
  };
  // verify against the patch finds it in place; undo --list has a receipt to list.
  ASSERT_EQ(RunChild(s_.dir, Apply()).code, 0);
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ChildRun run = RunChild(s_.dir, args, Stream::kFull);
    EXPECT_FALSE(run.hung);
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
    EXPECT_EQ(RunChild(s_.dir, args).code, 0) << "the same command succeeds with somewhere to write";
  }
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected_);
}

// "游戏文件更新失败(" in UTF-8, as a terminal in a UTF-8 locale shows it.
constexpr char kGameFilesPrefixUtf8[] =
    "\xe6\xb8\xb8\xe6\x88\x8f\xe6\x96\x87\xe4\xbb\xb6\xe6\x9b\xb4\xe6\x96\xb0\xe5\xa4\xb1\xe8\xb4\xa5\x28";

// A FIFO, a socket or a device where the run expects a file: refused at once.
TEST_F(HostileTest, EntriesThatAreNoFileAreRefusedAndNothingWaits) {
  enum class Role { kArchive, kPatchRecords, kLooseFile, kFixedCopy };
  enum class Kind { kFifo, kSocket, kDevice };
  const char* roleNames[] = {"archive", "Data.tmp", "loose file", "fixed copy"};
  const char* kindNames[] = {"FIFO", "socket", "device"};
  for (Role role : {Role::kArchive, Role::kPatchRecords, Role::kLooseFile, Role::kFixedCopy}) {
    for (Kind kind : {Kind::kFifo, Kind::kSocket, Kind::kDevice}) {
      SCOPED_TRACE(std::string(kindNames[static_cast<int>(kind)]) + " as " + roleNames[static_cast<int>(role)]);
      Sample s;
      sample::SampleLayout shape;
      shape.archiveRecords = 10;
      shape.patchRecords = 10;
      MakeSample(s, shape);
      const Bytes archive = ReadFileBytes(s.archive());
      std::string entry;
      switch (role) {
        case Role::kArchive: entry = s.archive(); break;
        case Role::kPatchRecords: entry = s.patchRecords(); break;
        case Role::kLooseFile: entry = s.patch() + "/odd.bin"; break;
        case Role::kFixedCopy: entry = s.patch() + "/Zandrel.exe"; break;
      }
      fs::remove(entry);
      int sock = -1;
      switch (kind) {
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0);
          break;
        case Kind::kSocket: {
          // Bound from inside its folder: socket names are short.
          CurrentDirectory in(fs::path(entry).parent_path().string());
          sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
          sockaddr_un address{};
          address.sun_family = AF_UNIX;
          std::strcpy(address.sun_path, fs::path(entry).filename().c_str());
          ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
          break;
        }
        case Kind::kDevice:
          fs::create_symlink("/dev/zero", entry);
          break;
      }
      ChildRun run = RunChild(s.dir, {"apply", "--game-dir", s.game(), "--patch-dir", s.patch()});
      if (sock >= 0) ::close(sock);
      EXPECT_FALSE(run.hung) << "the run waited for the entry";
      switch (role) {
        case Role::kArchive:
          EXPECT_EQ(run.code, 2);
          EXPECT_NE(run.err.find(std::string(kNotOpenedPrefixUtf8) + ShownArchiveBelow(s.game()) + ")\n"),
                    std::string::npos)
              << run.err;
          EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
          break;
        case Role::kPatchRecords:
          EXPECT_TRUE(ReadFileBytes(s.archive()) == archive) << "nothing was merged from it";
          break;
        // A copy that fails for another reason than a missing folder ends the
        // run as failed, naming the destination, once the rest is done.
        case Role::kLooseFile:
          EXPECT_EQ(run.code, 2) << run.err;
          EXPECT_NE(run.err.find(std::string(kGameFilesPrefixUtf8) + s.game() + "/New/odd.bin)"), std::string::npos)
              << run.err;
          EXPECT_FALSE(fs::exists(fs::symlink_status(s.game() + "/New/odd.bin"))) << "counted as a failed copy";
          EXPECT_FALSE(ReadFileBytes(s.archive()) == archive) << "the merge went on";
          break;
        case Role::kFixedCopy:
          EXPECT_EQ(run.code, 2) << run.err;
          EXPECT_NE(run.err.find(std::string(kGameFilesPrefixUtf8) + s.game() + "/Zandrel.exe)"), std::string::npos)
              << run.err;
          EXPECT_FALSE(fs::exists(fs::symlink_status(s.game() + "/Zandrel.exe")));
          break;
      }
    }
  }
}

TEST_F(HostileTest, AnEmptyGameDirectoryIsAUsageError) {
  ChildRun run = RunChild(s_.dir, {"apply", "--game-dir", "", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("--game-dir"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
}

// Why the archive cannot be written: a mode without write bits, the
// immutable mark (chattr +i), or a game folder on a read-only mount.
enum class Barrier { kReadOnlyMode, kImmutable, kReadOnlyMount };

struct BarrierCase {
  const char* name;
  Barrier barrier;
  const char* reason;  // the system's word for it
};

// Test names show the case's name rather than its bytes.
void PrintTo(const BarrierCase& c, std::ostream* out) { *out << c.name; }

// The immutable mark on a file, taken off again however the case ends: a
// file that keeps it cannot be removed with its folder. Error() is empty
// once the mark is set.
class ImmutableMark {
 public:
  explicit ImmutableMark(std::string path) : path_(std::move(path)) {
    error_ = Change(true);
    set_ = error_.empty();
  }
  ~ImmutableMark() {
    if (set_) Change(false);
  }
  ImmutableMark(const ImmutableMark&) = delete;
  ImmutableMark& operator=(const ImmutableMark&) = delete;
  const std::string& Error() const { return error_; }

 private:
  std::string Change(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    std::string error;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      error = std::string("FS_IOC_GETFLAGS: ") + std::strerror(errno);
    } else {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
    }
    ::close(fd);
    return error;
  }

  std::string path_;
  std::string error_;
  bool set_ = false;
};

class UnwritableArchiveTest : public HostileTest, public ::testing::WithParamInterface<BarrierCase> {
 protected:
  // The command in a mount namespace of its own, where the game folder is
  // bound onto itself read-only; nothing outside the child sees the mount.
  ChildRun RunOnReadOnlyMount(const std::vector<std::string>& command) const {
    std::vector<std::string> args = namespaceOptions_;
    args.insert(args.end(), {"--mount", "/bin/sh", "-c",
                             "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 97\n"
                             "exec \"$@\"",
                             s_.game()});
    args.insert(args.end(), command.begin(), command.end());
    return RunChild(s_.dir, args, Stream::kFile, Stream::kFile, false, "/usr/bin/unshare");
  }
  // Finds a way to mount: as root directly, else (or where root lacks the
  // right, as in a container) in a user namespace of its own. Empty when
  // there is one; else why not.
  std::string PrepareReadOnlyMount() {
    if (::access("/usr/bin/unshare", X_OK) != 0) return "no /usr/bin/unshare";
    std::vector<std::vector<std::string>> ways;
    if (::geteuid() == 0) ways.push_back({});
    ways.push_back({"--user", "--map-root-user"});
    std::string why;
    for (const auto& way : ways) {
      namespaceOptions_ = way;
      ChildRun probe = RunOnReadOnlyMount({"/usr/bin/touch", s_.game() + "/probe"});
      if (probe.code == 1 && probe.err.find("touch: ") != std::string::npos &&
          probe.err.find("Read-only file system") != std::string::npos)
        return std::string();
      // Mounted, but the write went through: the mount is not what the case needs.
      if (probe.code == 0) {
        ADD_FAILURE() << "a write went through the read-only mount";
        return "the read-only mount took a write";
      }
      why += "exit " + std::to_string(probe.code) + ": " + probe.err;
    }
    return why;
  }
  ChildRun RunTool(const std::vector<std::string>& args) const {
    if (GetParam().barrier != Barrier::kReadOnlyMount) return RunChild(s_.dir, args);
    std::vector<std::string> command{HALVINT_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    return RunOnReadOnlyMount(command);
  }

  std::vector<std::string> namespaceOptions_;  // for unshare, besides --mount
};

// The system's word, not a guess that the game holds the archive.
TEST_P(UnwritableArchiveTest, IsNamedByTheSystemsWord) {
  const BarrierCase& c = GetParam();
  AgeFiles(s_.game());
  std::unique_ptr<ImmutableMark> mark;
  switch (c.barrier) {
    case Barrier::kReadOnlyMode:
      ASSERT_EQ(::chmod(s_.archive().c_str(), 0444), 0);
      break;
    case Barrier::kImmutable:
      mark = std::make_unique<ImmutableMark>(s_.archive());
      if (!mark->Error().empty())
        GTEST_SKIP() << "the immutable mark cannot be set here (it needs CAP_LINUX_IMMUTABLE and a file system "
                        "that keeps it): "
                     << mark->Error();
      break;
    case Barrier::kReadOnlyMount: {
      std::string why = PrepareReadOnlyMount();
      if (HasFailure()) return;
      if (!why.empty())
        GTEST_SKIP() << "no read-only mount can be made here (no mount or user namespace, or no right to mount): "
                     << why;
      break;
    }
  }
  const auto gameBefore = Snapshot(s_.game());
  ChildRun run = RunTool(Apply());
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.code, 2) << run.err;
  // Known before the first write: a question of permission, and nothing of
  // the patch is delivered by halves.
  EXPECT_NE(run.err.find(std::string(kAccessDeniedPrefixUtf8) + ShownArchiveBelow(s_.game()) + ")"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("halvint: " + ShownArchiveBelow(s_.game()) + ": " + c.reason), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("in use"), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(s_.game()), gameBefore) << "nothing was written";

  run = RunTool({"plan", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  EXPECT_NE(run.out.find(std::string("\"archiveFailure\":\"") + c.reason), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"exitCode\":2"), std::string::npos) << run.out;
  mark.reset();
  ::chmod(s_.archive().c_str(), 0644);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
}

INSTANTIATE_TEST_SUITE_P(Barriers, UnwritableArchiveTest,
                         ::testing::Values(BarrierCase{"ReadOnlyMode", Barrier::kReadOnlyMode, "Permission denied"},
                                           BarrierCase{"Immutable", Barrier::kImmutable, "Operation not permitted"},
                                           BarrierCase{"ReadOnlyMount", Barrier::kReadOnlyMount,
                                                       "Read-only file system"}),
                         [](const ::testing::TestParamInfo<BarrierCase>& info) { return info.param.name; });

// Data.tmp as a link to a file elsewhere: read through the link, while the
// marks that are cleared are the link's own, never its target's.
// A small file system of its own, mounted on a folder for the life of the
// object and taken away again however the case ends. Error() is empty once
// it is mounted.
class SmallVolume {
 public:
  SmallVolume(const std::string& folder, const char* size) : folder_(folder) {
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
      error_ = std::string("mount: ") + std::strerror(errno);
  }
  ~SmallVolume() {
    if (error_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  const std::string& Error() const { return error_; }

 private:
  std::string folder_;
  std::string error_;
};

// A game on a volume of 1 MiB and a patch that brings more than that: the
// run says so before it writes anything. Without the file too large, the
// same patch fits and goes in.
TEST_F(HostileTest, AGameOnAFullVolumeIsToldBeforeAnythingIsWritten) {
  const std::string volume = s_.dir.Join("volume");
  ASSERT_TRUE(fs::create_directory(volume));
  SmallVolume mounted(volume, "1m");
  if (!mounted.Error().empty())
    GTEST_SKIP() << "no tmpfs can be mounted here (it needs CAP_SYS_ADMIN): " << mounted.Error();
  const std::string game = volume + "/game";
  fs::copy(s_.game(), game, fs::copy_options::recursive);
  const std::string big = s_.patch() + "/big.bin";
  ASSERT_TRUE(WriteFileBytes(big, Bytes(1536 * 1024, 0x5A)));
  AgeFiles(game);
  const auto before = Snapshot(game);

  ChildRun plan = RunChild(s_.dir, {"plan", "--json", "--game-dir", game, "--patch-dir", s_.patch()});
  EXPECT_EQ(plan.code, 2) << plan.err;
  EXPECT_NE(plan.out.find("\"outcome\":\"not-enough-space\""), std::string::npos) << plan.out;
  ChildRun run = RunChild(s_.dir, {"apply", "--game-dir", game, "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find(std::string(kNotEnoughSpacePrefixUtf8) + game + ")"), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(game), before) << "nothing was written";
  // The run's log is the one file the refused run adds.
  EXPECT_TRUE(fs::is_regular_file(fs::path(game) / ".halvint" / "halvint.log"));
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".halvint") {
      it.disable_recursion_pending();
      continue;
    }
    ++entries;
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(s_.game()),
                                                            fs::recursive_directory_iterator())))
      << "no temporary copy was left";

  ASSERT_TRUE(fs::remove(big));
  run = RunChild(s_.dir, {"apply", "--game-dir", game, "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(game + "/New/Data/Data.zrk") == expected_);
}

TEST_F(HostileTest, ALinkAsDataTmpLeavesItsTargetsModeAlone) {
  const std::string target = s_.dir.Join("elsewhere.tmp");
  fs::rename(s_.patchRecords(), target);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  fs::create_symlink(target, s_.patchRecords());
  ChildRun run = RunChild(s_.dir, Apply());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected_);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the link's target was made writable";
}

// An archive whose file-info block wants more memory than the process may
// have: the check cannot finish, which says nothing against the archive.
TEST_F(HostileTest, CheckWithoutEnoughMemoryDoesNotCallTheArchiveInvalid) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized tool reserves more address space than the limit allows";
#endif
  Bytes archive = archiveBefore_;
  const std::uint32_t infoOffset = GetU32(archive, 28);
  const std::uint32_t dataSize = 1800000000u;
  archive.resize(infoOffset + 20);
  SetU32(archive, infoOffset + 4, dataSize);   // dataSize
  SetU32(archive, infoOffset + 12, dataSize);  // sizeBound
  ASSERT_TRUE(WriteFileBytes(s_.archive(), archive));
  fs::resize_file(s_.archive(), std::uintmax_t{infoOffset} + 20 + dataSize);  // sparse: takes no disk
  // The shell sets a limit of 1 GB of address space for the tool.
  std::vector<std::string> args = {"-c", "ulimit -v 1000000 && exec \"$0\" check \"$1\"", HALVINT_TOOL, s_.archive()};
  ChildRun run = RunChild(s_.dir, args, Stream::kFile, Stream::kFile, false, "/bin/sh");
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("not a valid archive"), std::string::npos) << run.err;
}

// A patch folder deeper than the 4,096 bytes a path may have in one call: the
// run still takes place in it.
TEST_F(HostileTest, APatchFolderWithAVeryLongPathIsStillThePatchFolder) {
  int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  ASSERT_EQ(::chdir(s_.dir.path().c_str()), 0);
  const std::string name(200, 'd');
  for (int depth = 0; depth < 25; ++depth) {
    ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(name.c_str()), 0);
  }
  ASSERT_TRUE(WriteFileBytes("Data.tmp", ReadFileBytes(s_.patchRecords())));
  ASSERT_TRUE(WriteFileBytes("note.txt", Bytes{'n'}));
  ChildRun run = RunChild(s_.dir, {"apply", "--game-dir", s_.game()});
  ChildRun plan = RunChild(s_.dir, {"plan", "--json", "--game-dir", s_.game()});
  EXPECT_EQ(::fchdir(back), 0);
  ::close(back);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected_);
  EXPECT_TRUE(ReadFileBytes(s_.game() + "/New/note.txt") == Bytes{'n'}) << "the deep folder's files were deployed";
  EXPECT_EQ(plan.code, 0) << plan.err;
  EXPECT_NE(plan.out.find("\"patchFolder\":\"" + s_.dir.path() + "/" + name + "/"), std::string::npos) << plan.out.substr(0, 300);
}

// On Linux "\\" is a character of a name like any other.
TEST_F(HostileTest, CheckTakesANameWithABackslashAsItStands) {
  const std::string odd = s_.dir.Join("old\\Data.zrk");
  fs::copy_file(s_.archive(), odd);
  ChildRun run = RunChild(s_.dir, {"check", odd});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("archive:             " + odd + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("records:             40\n"), std::string::npos) << run.out;

  // A folder "old" with a Data.zrk in it is another file, and not the one checked.
  ASSERT_TRUE(s_.dir.MakeDir("decoy"));
  ASSERT_TRUE(s_.dir.Write("decoy/Data.zrk", "not an archive"));
  const std::string decoyOdd = s_.dir.Join("decoy\\Data.zrk");
  run = RunChild(s_.dir, {"check", decoyOdd});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

// Starts the tool and kills it with SIGKILL after delay; whether it was
// still running then.
bool KilledAfter(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copies{HALVINT_TOOL};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The tool killed at moments spread over the undo of a large merge: the
// archive is valid each time, and a rerun of undo takes the run back to the
// archive's exact bytes before it. Most of an undo is reading what it checks;
// its writes come in its last moments, where the later kills land.
TEST(KilledUndoTest, TheArchiveStaysValidAndARerunFinishes) {
  Sample s;
  MakeSample(s, SampleShape(500, 2000, 0, 16384, 0, 11));
  const Bytes before = ReadFileBytes(s.archive());
  const std::vector<std::string> apply = {"apply", "--game-dir", s.game(), "--patch-dir", s.patch()};
  const std::vector<std::string> undo = {"undo", "--game-dir", s.game()};
  ASSERT_EQ(RunChild(s.dir, apply).code, 0);
  const Bytes after = ReadFileBytes(s.archive());
  ASSERT_GT(after.size(), before.size() + 2000u * 8000u);

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunChild(s.dir, undo).code, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(ReadFileBytes(s.archive()) == before);

  int killed = 0;
  for (int percent : {10, 40, 70, 85, 95, 99}) {
    SCOPED_TRACE(::testing::Message() << "killed at " << percent << "% of " << whole.count() << " us");
    ASSERT_EQ(RunChild(s.dir, apply).code, 0);
    ASSERT_TRUE(ReadFileBytes(s.archive()) == after);
    if (KilledAfter(undo, whole * percent / 100)) ++killed;
    EXPECT_EQ(RunChild(s.dir, {"check", s.archive()}).code, 0) << "the archive is not valid";
    const Bytes now = ReadFileBytes(s.archive());
    // No receipt left is only right when the take-back had ended.
    ChildRun rerun = RunChild(s.dir, undo);
    EXPECT_TRUE(rerun.code == 0 || (rerun.code == 2 && now == before)) << rerun.code << " " << rerun.out << rerun.err;
    EXPECT_TRUE(ReadFileBytes(s.archive()) == before) << "the rerun did not finish the take-back";
  }
  std::printf("[ killed   ] %d of 6 undo runs while they ran\n", killed);
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace halvint::test
#endif

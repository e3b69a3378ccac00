// The tool's system services on Linux.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/posix_open_elsewhere.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

namespace fs = std::filesystem;

// The core writes "\" between names; Linux knows only "/".
std::string Native(const std::string& path) { return WithSeparators(path, '/'); }

std::string Convert(const std::string& text, const std::string& codeset) {
  iconv_t cd = iconv_open((codeset + "//TRANSLIT").c_str(), "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open((codeset + "//TRANSLIT").c_str(), "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  std::string input = text;
  char* in = &input[0];
  std::size_t inLeft = input.size();
  char chunk[1024];
  while (inLeft > 0) {
    char* put = chunk;
    std::size_t putLeft = sizeof chunk;
    std::size_t result = iconv(cd, &in, &inLeft, &put, &putLeft);
    out.append(chunk, static_cast<std::size_t>(put - chunk));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte that is no character of code page 936: keep it visible and go on.
      out.push_back('?');
      ++in;
      --inLeft;
    }
  }
  char* put = chunk;
  std::size_t putLeft = sizeof chunk;
  iconv(cd, nullptr, nullptr, &put, &putLeft);
  out.append(chunk, static_cast<std::size_t>(put - chunk));
  iconv_close(cd);
  return out;
}

}  // namespace

// The dynamic loader searches the folders it was told, never the program's.
void RestrictLibrarySearch() {}

void PrepareConsole() {
  // A descriptor among 0 to 2 that the caller closed would be handed to the
  // first file opened, and progress lines would be written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  // A reader that goes away (a pipe into head) must not end a run that is
  // writing the game's files; the write fails and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
}

bool LooksUpWinePrefixes() { return true; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

namespace {

int ColumnsOf(int descriptor) {
  winsize size{};
  if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int TerminalWidth() { return ColumnsOf(STDERR_FILENO); }
int OutputTerminalWidth() { return ColumnsOf(STDOUT_FILENO); }

std::string CurrentDirectory(std::string* reason) {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (ec) {
    if (reason) *reason = ec.message();
    return std::string();
  }
  return here.string();
}

std::string RunningProgramPath() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : program.string();
}

bool ChangeDirectory(const std::string& path, std::string* reason) {
  std::error_code ec;
  fs::current_path(path, ec);
  if (!ec) return true;
  *reason = ec.message();
  return false;
}

std::int64_t FileSizeByName(const std::string& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(Native(path), ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

std::vector<FileHolder> FileHolders(const std::string& path) {
  int fd = ::open(Native(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Where the lease settles it, no process needs to be searched.
  bool alone = regular && AskForLease(fd) == LeaseAnswer::kOnlyHere;
  ::close(fd);
  if (!regular || alone) return {};
  const std::vector<pid_t> direct = ProcessesHolding(st.st_dev, st.st_ino);
  std::vector<pid_t> pids;
  for (pid_t pid : direct) {
    // A Wine server holds the files of the Windows programs it serves: a
    // player knows the program, not the server. A program that has used the
    // file holds it too, and is then the one named; otherwise every program
    // of the server's prefix may be the one.
    std::vector<pid_t> programs = WindowsProgramsServedBy(pid);
    if (programs.empty()) {
      pids.push_back(pid);
      continue;
    }
    bool programHoldsIt = false;
    for (pid_t program : programs)
      programHoldsIt = programHoldsIt || std::find(direct.begin(), direct.end(), program) != direct.end();
    if (!programHoldsIt) pids.insert(pids.end(), programs.begin(), programs.end());
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  std::vector<FileHolder> holders;
  for (pid_t pid : pids) holders.push_back(FileHolder{pid, ProcessName(pid)});
  return holders;
}

bool OpensShared(const std::string& path, bool writing, std::string* reason) {
  struct stat entry;
  if (::stat(Native(path).c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode)) {
    *reason = "it is not a regular file (a FIFO, socket or device)";
    return false;
  }
  // Non-blocking: a FIFO without a writer must not hold the question up.
  int fd = ::open(Native(path).c_str(), (writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool readOnly = ::fstat(fd, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  ::close(fd);
  // The file seam keeps writers out of a read-only file even where the
  // process could write anyway (root), as Windows does.
  if (writing && readOnly) {
    *reason = std::string(std::strerror(EACCES)) + " (the file is read-only)";
    return false;
  }
  return true;
}

NamedFile::NamedFile(const std::string& path) : forFiles_(path) {
  if (WithSeparators(path, '/') == path) return;
  // The file itself, reached through this process's descriptor table, whose
  // path has no backslash to be misread.
  held_ = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (held_ >= 0) {
    forFiles_ = "/proc/self/fd/" + std::to_string(held_);
  } else {
    problem_ = std::strerror(errno);
  }
}

NamedFile::~NamedFile() {
  if (held_ >= 0) ::close(held_);
}

std::string DisplayPath(const std::string& path) { return Native(path); }

std::string FoldFileNameCase(const std::string& name) { return name; }

std::string ComparableFileName(const std::string& name) { return Native(name); }

std::string TerminalCodeset() {
  std::string codeset = nl_langinfo(CODESET);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") return "UTF-8";
  return codeset;
}

std::string FromCodePage936(const std::string& text, const std::string& codeset) {
  if (codeset.empty()) return text;
  return Convert(text, codeset);
}

std::string PathToUtf8(const std::string& path) { return path; }
std::string PathFromUtf8(const std::string& path) { return path; }

std::string SystemDescription() {
  struct utsname name;
  if (::uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release;
}

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

std::vector<HomeFolder> HomeFolders() {
  std::string home = Home();
  while (home.size() > 1 && EndsWithSeparator(home.c_str())) home.pop_back();
  if (home.size() <= 1) return {};
  return {HomeFolder{home, "~"}};
}

std::vector<PrivateName> PrivateNames() {
  std::vector<PrivateName> names;
  const passwd* entry = ::getpwuid(::getuid());
  const char* user = entry && entry->pw_name ? entry->pw_name : std::getenv("USER");
  if (user && user[0]) names.push_back(PrivateName{user, "<user>"});
  struct utsname name;
  if (::uname(&name) == 0 && name.nodename[0]) names.push_back(PrivateName{name.nodename, "<host>"});
  return names;
}

std::string OwnStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value counts as unset, as for every XDG base directory.
  if (state && state[0] == '/') return std::string(state) + "/halvint";
  std::string home = Home();
  return home.empty() ? std::string() : home + "/.local/state/halvint";
}

}  // namespace halvint

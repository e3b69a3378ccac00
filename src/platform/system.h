// What the command-line tool needs from the operating system besides the file
// seam: its console, its current directory, facts about files by name, the
// character sets of texts and paths, and the registry value that names the
// game directory. One backend per platform, chosen by the build, so that the
// tool itself never asks which platform it runs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvint {

// ---- The console -----------------------------------------------------------

// Called first thing in main, before anything is opened: the standard streams
// are made safe to use (a stream closed by the caller points at nothing
// rather than at the first file the tool opens) and an output that goes away
// does not end the process.
void PrepareConsole();
bool StandardErrorIsTerminal();
// Columns of the terminal on standard error; 80 when it cannot be told.
int TerminalWidth();
// Columns of the terminal on standard output; 80 when it is no terminal.
int OutputTerminalWidth();

// ---- Libraries -------------------------------------------------------------

// Called first thing on start, by every program, before any library but the
// system's protected ones can load: from then on the process, the system's
// own libraries included, takes libraries from the system folder only, never
// from the program's folder (a downloads folder, where anything may have
// been saved) nor from the current one. Nothing to do where the loader
// searches neither.
void RestrictLibrarySearch();

// ---- Where the game is recorded ---------------------------------------------

// Whether the game directory is read from Wine prefixes, which the tool may
// have to search and the user may name, rather than from the registry of the
// machine the tool runs on.
bool LooksUpWinePrefixes();

// ---- Directories and files -------------------------------------------------

// The process's current directory; empty (with *reason) when it cannot be had.
std::string CurrentDirectory(std::string* reason = nullptr);
// Makes path the current directory; on failure *reason says why.
bool ChangeDirectory(const std::string& path, std::string* reason);
// The full path of this process's own executable file (GetModuleFileNameA,
// /proc/self/exe); empty when it cannot be had.
std::string RunningProgramPath();
// Size of a file in bytes, also while another program holds it; -1 when
// there is no such file or it is a directory.
std::int64_t FileSizeByName(const std::string& path);
// Whether a plain shared open of the file works, or would work but for a
// program that holds the file to itself. When it does not, *reason is the
// system's own word for why; writing asks for write access.
bool OpensShared(const std::string& path, bool writing, std::string* reason);

// Another process that has a file open: its id and the name a person knows
// it by (under Wine the Windows program's).
struct FileHolder {
  long pid;
  std::string name;
};
// The other processes that have the file open, in the order of their ids,
// as far as this user may see them; none where the system cannot tell
// (Windows, which keeps its share modes to itself).
std::vector<FileHolder> FileHolders(const std::string& path);

// A file the user named, in a form the file seam takes for exactly that
// file: the seam reads "\" as a separator, which on Linux a name may contain.
// Keeps what the form needs for as long as it lives.
class NamedFile {
 public:
  explicit NamedFile(const std::string& path);
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;
  const std::string& ForFiles() const { return forFiles_; }
  // Empty, or the system's reason why the name leads to no file; ForFiles
  // must then not be used, as the seam would read another name in it.
  const std::string& Problem() const { return problem_; }

 private:
  std::string forFiles_;
  std::string problem_;
  int held_ = -1;
};

// ---- Paths and texts -------------------------------------------------------

// A path as the core spells it ("dir\New\Data\Data.zrk"), for people: where
// "\" is no separator of the system, with "/" throughout.
std::string DisplayPath(const std::string& path);
// A name in the case the system compares it in: on Windows the ASCII
// letters lower-cased, elsewhere the name as it is.
std::string FoldFileNameCase(const std::string& name);
// Two spellings of one path compare equal in this form: the system's rules
// of case and separators.
std::string ComparableFileName(const std::string& name);

// The character set of the terminal: the locale's (UTF-8 when the locale is
// plain C), or empty where the console takes the core's bytes unchanged.
// Call after setlocale(LC_CTYPE, "").
std::string TerminalCodeset();
// A code page 936 text in the given character set; unchanged when codeset is
// empty or no conversion exists. Bytes that are no character become '?',
// characters the target lacks too.
std::string FromCodePage936(const std::string& text, const std::string& codeset);
// A path of the file system in UTF-8.
std::string PathToUtf8(const std::string& path);
// A path given in UTF-8 as the file system spells it; characters its
// character set lacks become '?'.
std::string PathFromUtf8(const std::string& path);

// ---- For a log a player can post ------------------------------------------

// The system the program runs on, with no name of a host or a user in it:
// "Windows 10.0.19045" (with "Wine 8.0" where Wine runs it), "Linux
// 6.1.0-18-amd64" (the kernel's release).
std::string SystemDescription();
// A folder of the user's own and how a log writes it instead.
struct HomeFolder {
  std::string path;  // as the file seam spells paths
  std::string shownAs;
};
// The user's home folders, longest first: "~" on Linux; "%USERPROFILE%" on
// Windows, and under Wine also the Linux home as "~".
std::vector<HomeFolder> HomeFolders();
// A name that tells who or which machine, and how a log writes it instead.
struct PrivateName {
  std::string name;
  std::string shownAs;
};
// The user's account name ("<user>") and the computer's ("<host>"), where
// the system tells them.
std::vector<PrivateName> PrivateNames();
// Where the program keeps a file of its own when no game folder takes it:
// on Windows the user's temporary folder, on Linux $XDG_STATE_HOME/halvint
// (~/.local/state/halvint). It may not exist yet; empty when unknown.
std::string OwnStateFolder();

// ---- Where the game is installed -------------------------------------------

// The value the game's installer writes: HKEY_LOCAL_MACHINE, this key, this value.
inline constexpr char kInstallKey[] = "Software\\Orvalde";
inline constexpr char kInstallValue[] = "InstallPath";

}  // namespace halvint

// The command line of the tool, read into plain fields. Help, version and
// usage errors are answered here; everything else runs a command.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvint::cli {

enum class Command { kApply, kCheck, kPlan, kList, kMake, kVerify, kUndo, kLog };

// Each option sets one field, named by its row of the option table
// (command_table.cpp).
struct CommandLine {
  Command command = Command::kApply;
  std::string gameDirectory;  // empty: the registry's value
  std::string winePrefix;     // Linux: the prefix whose registry is read; empty: $WINEPREFIX or a search
  std::string patchDirectory;  // empty: the current directory; the first one given
  // apply and plan: every --patch-dir in the order given; two or more are a
  // series, each named whole once the game is set up (tool.cpp).
  std::vector<std::string> patchSeries;
  std::string archive;        // check and list: the file
  bool json = false;          // every command
  bool quiet = false;         // apply: errors only, no progress and no final text
  bool noReceipt = false;     // apply: keep no receipt of the run
  bool ignoreBase = false;    // apply and plan: skip the checks of the game the patch was made from
  bool force = false;         // undo: restore what can be restored exactly, leave the rest
  bool listReceipts = false;  // undo: list the receipts instead
  bool forgetOldest = false;  // undo: drop the oldest receipt instead
  bool listPatch = false;     // list: the file is a patch record file
  // make: the old and the new game, the patch folder to write, the dialog
  // program to put in it (empty: none), and whether to write a patch that
  // cannot deliver everything.
  std::string fromGame;
  std::string toGame;
  std::string patchOut;
  std::string installer;
  bool allowConflicts = false;
  // make: the patch's labels for its manifest, in UTF-8; empty when not given.
  std::string patchName;
  std::string fromVersion;
  std::string toVersion;
};

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;
constexpr int kExitUsage = 64;

// True when a command is to run. Otherwise *exitCode holds the tool's exit
// status: 0 after --help, "help" or --version (written to out, the help
// wrapped to helpWidth columns), kExitUsage after a usage error (a short
// error naming the word and where to find the usage, written to err). The
// folders named with --patch-dir are looked at through files.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, int* exitCode, std::ostream& out,
                      std::ostream& err, FileSystem& files, int helpWidth = 80);

}  // namespace halvint::cli

// The commands and options of the tool in one table, read by the parser and
// by the help, so that the two cannot disagree.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"

namespace halvint::cli {

enum class OptionId {
  kHelp,
  kVersion,
  kJson,
  kQuiet,
  kGameDir,
  kWinePrefix,
  kPatchDir,
  kPatch,
  kFrom,
  kTo,
  kOut,
  kInstaller,
  kAllowConflicts,
  kNoReceipt,
  kForce,
  kList,
  kForget,
};

struct OptionInfo {
  OptionId id;
  const char* name;       // "--game-dir"
  const char* shortName;  // "-q", or nullptr
  const char* value;      // the value's name ("DIR"), nullptr for a flag
  const char* help;
  std::vector<Command> commands;  // empty: every command, and before the command
};

struct CommandInfo {
  Command command;
  const char* name;
  const char* synopsis;     // what follows "halvint NAME"
  const char* summary;      // one line for the tool's help
  const char* description;  // paragraphs separated by "\n"
  const char* operand;      // "ARCHIVE", "FILE", or nullptr
  const char* operandHelp;
  const char* examples;     // lines separated by "\n"
};

const std::vector<OptionInfo>& Options();
const std::vector<CommandInfo>& Commands();

const CommandInfo* FindCommand(const std::string& name);
const CommandInfo& InfoOf(Command command);
bool TakesOption(const OptionInfo& option, Command command);

// The help of one command, or of the tool when command is null, wrapped to
// width columns.
std::string HelpText(const CommandInfo* command, int width);

// Text in lines of at most width columns (counting bytes), each indented by
// indent spaces; a word longer than a line stands alone on it.
std::string WrapText(const std::string& text, int width, std::size_t indent);

// The candidate closest to word by edit distance or as its only extension,
// when it is close enough to be the likely intent; empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace halvint::cli

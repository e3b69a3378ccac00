// The commands and options of the tool in one table, read by the parser, the
// help and the dispatcher, so that they cannot disagree. How to add a command
// or an option: docs/where-things-go.md, "Adding a command".
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"

namespace halvint::cli {

struct Console;
struct GameLocation;

// What the dispatcher sets up for a command before it runs (tool.cpp), as
// its row declares.
enum Setup : unsigned {
  kSetupNone = 0,
  // The game directory found and checked as a run finds it, and the process
  // moved into the patch folder (--patch-dir) for the command's length.
  kSetupGame = 1u << 0,
  // One line on standard error on where the game directory came from, unless
  // the user named it or asked for --json or --quiet.
  kSetupTellLocation = 1u << 1,
  // The command's result is the game's files, not what it prints: output
  // that does not reach its reader is no failure (but see onlyReads).
  kSetupResultIsTheGame = 1u << 2,
};

// A command: what it was given, where it prints, and the game directory that
// kSetupGame found (empty otherwise). Its exit status.
using CommandFunction = int (*)(const CommandLine& line, Console& console, const GameLocation& location);

// What an option does when given.
enum class OptionAction {
  kSet,      // sets its field of CommandLine: a flag, or a text from its value
  kHelp,     // shows the help and ends
  kVersion,  // shows the version and ends
};

struct OptionInfo {
  const char* name;       // "--game-dir"
  const char* shortName;  // "-q", or nullptr
  const char* value;      // the value's name ("DIR"), nullptr for a flag
  const char* help;
  std::vector<Command> commands;  // empty: every command, and before the command
  // The field it sets: flag for a flag, text for an option with a value.
  bool CommandLine::*flag = nullptr;
  std::string CommandLine::*text = nullptr;
  // An option the commands of repeatable take more than once: each value is
  // added to list too, in order; text holds the first.
  std::vector<std::string> CommandLine::*list = nullptr;
  std::vector<Command> repeatable = {};
  OptionAction action = OptionAction::kSet;
  bool early = false;     // also accepted before the command, as if given after it
  bool required = false;  // every command that takes it needs it
  // Another option's name that cannot be given together with this one.
  const char* excludes = nullptr;
  // Given, the command only reads: its output is its result after all.
  bool onlyReads = false;
  // Its value is a patch's label: taken in UTF-8, and refused when longer
  // than a label may be.
  bool label = false;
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
  CommandFunction run;
  unsigned setup;           // Setup flags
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

#include "cli/args.h"

#include <algorithm>
#include <set>
#include <vector>

#include "cli/command_table.h"
#include "cli/host.h"
#include "cli/text_encoding.h"
#include "patch/manifest/manifest.h"
#include "patch/manifest/manifest_format.h"

namespace halvint::cli {
namespace {

const char kVersionText[] = "halvint " HALVINT_VERSION "\n";

// A usage error: what was wrong, in one line, and where the usage is.
class UsageError {
 public:
  UsageError(std::ostream& err, int* exitCode) : err_(err), exitCode_(exitCode) {}
  bool operator()(const std::string& problem, const CommandInfo* command) {
    err_ << "halvint: " << problem << "\n"
         << "Run 'halvint " << (command ? std::string(command->name) + " " : std::string()) << "--help' for usage.\n";
    *exitCode_ = kExitUsage;
    return false;
  }

 private:
  std::ostream& err_;
  int* exitCode_;
};

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  std::string nearest = NearestWord(word, candidates);
  return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names{"help"};
  for (const CommandInfo& info : Commands()) names.push_back(info.name);
  return names;
}

// The option an argument names ("--game-dir", "-q"), or null.
const OptionInfo* FindOption(const std::string& name) {
  for (const OptionInfo& option : Options())
    if (name == option.name || (option.shortName && name == option.shortName)) return &option;
  return nullptr;
}

std::vector<std::string> OptionNames(const CommandInfo* command) {
  std::vector<std::string> names;
  for (const OptionInfo& option : Options())
    if (command ? TakesOption(option, command->command) : option.commands.empty()) names.push_back(option.name);
  return names;
}

bool IsOptionLike(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, int* exitCode, std::ostream& out,
                      std::ostream& err, FileSystem& files, int helpWidth) {
  *line = CommandLine{};
  *exitCode = kExitSuccess;
  UsageError usage(err, exitCode);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::size_t at = 0;

  // Before the command: help, version, and the flags that scripts tend to
  // put first; they count as if given after it.
  std::vector<const OptionInfo*> early;
  for (; at < args.size() && IsOptionLike(args[at]); ++at) {
    const std::string& word = args[at];
    const OptionInfo* option = FindOption(word);
    if (option && option->action == OptionAction::kHelp) {
      out << HelpText(nullptr, helpWidth);
      return false;
    }
    if (option && option->action == OptionAction::kVersion) {
      out << kVersionText;
      return false;
    }
    if (option && option->early) {
      early.push_back(option);
      continue;
    }
    if (option)
      return usage(word + " belongs after the command, as in 'halvint " +
                       InfoOf(option->commands.front()).name + " " + word + (option->value ? " " + std::string(option->value) : "") + "'",
                   nullptr);
    return usage("unknown option " + Quoted(word) + Suggestion(word, OptionNames(nullptr)), nullptr);
  }
  if (at == args.size()) return usage("no command given: apply, plan, check, list or make", nullptr);

  const std::string& name = args[at++];
  if (name == "help") {
    if (at == args.size()) {
      out << HelpText(nullptr, helpWidth);
      return false;
    }
    const CommandInfo* topic = FindCommand(args[at]);
    if (!topic) return usage("no command " + Quoted(args[at]) + Suggestion(args[at], CommandNames()), nullptr);
    if (at + 1 < args.size()) return usage("unexpected argument " + Quoted(args[at + 1]), nullptr);
    out << HelpText(topic, helpWidth);
    return false;
  }
  const CommandInfo* command = FindCommand(name);
  if (!command) return usage("unknown command " + Quoted(name) + Suggestion(name, CommandNames()), nullptr);
  line->command = command->command;

  std::set<const OptionInfo*> seen;
  auto take = [&](const OptionInfo& option, const std::string& spelled, const std::string* value) {
    if (!TakesOption(option, command->command))
      return usage(std::string(command->name) + " takes no " + spelled +
                       Suggestion(spelled, OptionNames(command)),
                   command);
    const bool repeats = std::find(option.repeatable.begin(), option.repeatable.end(), command->command) !=
                         option.repeatable.end();
    if (!seen.insert(&option).second && !repeats) return usage(spelled + " is given more than once", command);
    if (option.flag) {
      if (value) return usage(spelled + " takes no value", command);
      line->*option.flag = true;
      return true;
    }
    if (!value) return usage(spelled + " needs a value: " + option.name + " " + option.value, command);
    if (value->empty()) return usage(spelled + " needs a value, not an empty " + option.value, command);
    if (option.label) {
      std::string label = ArgumentToUtf8(*value);
      if (!IsManifestLabel(label))
        return usage(spelled + " takes at most " + std::to_string(kManifestLabelCharacters) + " characters, not " +
                         std::to_string(Utf8Characters(label)),
                     command);
      line->*option.text = label;
      return true;
    }
    if (option.list && repeats) (line->*option.list).push_back(*value);
    if ((line->*option.text).empty()) line->*option.text = *value;
    return true;
  };
  for (const OptionInfo* option : early)
    if (!take(*option, option->name, nullptr)) return false;

  bool optionsEnded = false;
  for (; at < args.size(); ++at) {
    const std::string& word = args[at];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !IsOptionLike(word)) {
      if (command->operand && line->archive.empty() && !word.empty()) {
        line->archive = word;
        continue;
      }
      return usage("unexpected argument " + Quoted(word), command);
    }
    std::size_t equals = word.compare(0, 2, "--") == 0 ? word.find('=') : std::string::npos;
    std::string spelled = word.substr(0, equals);
    const OptionInfo* option = FindOption(spelled);
    if (!option)
      return usage("unknown option " + Quoted(spelled) + Suggestion(spelled, OptionNames(command)), command);
    if (option->action == OptionAction::kHelp) {
      out << HelpText(command, helpWidth);
      return false;
    }
    if (option->action == OptionAction::kVersion) {
      out << kVersionText;
      return false;
    }
    std::string value;
    const std::string* given = nullptr;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
      given = &value;
    } else if (option->value && at + 1 < args.size() && !FindOption(args[at + 1])) {
      // The next word is the value unless it is itself one of the options.
      value = args[++at];
      given = &value;
    }
    if (!take(*option, spelled, given)) return false;
  }

  for (const OptionInfo* option : seen) {
    if (!option->excludes) continue;
    const OptionInfo* other = FindOption(option->excludes);
    if (other && seen.count(other))
      return usage(std::string(option->name) + " and " + other->name + " cannot be given together", command);
  }
  if (command->operand && line->archive.empty())
    return usage(std::string("missing ") + command->operand, command);
  for (const OptionInfo& option : Options())
    if (option.required && TakesOption(option, command->command) && !seen.count(&option))
      return usage(std::string("missing ") + option.name + " " + option.value, command);
  if (!line->patchDirectory.empty() && !IsDirectory(line->patchDirectory, files))
    return usage("--patch-dir " + Quoted(line->patchDirectory) + " is no folder", command);
  for (const std::string& folder : line->patchSeries)
    if (!IsDirectory(folder, files)) return usage("--patch-dir " + Quoted(folder) + " is no folder", command);
  return true;
}

}  // namespace halvint::cli

#include "cli/command_table.h"

#include <algorithm>
#include <utility>

#include "cli/tool.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

std::vector<std::string> WrapWords(const std::string& text, int width);

const char kGameDirHelpRegistry[] =
    "The game's installation folder (it holds New/Data/Data.zrk). Default: the InstallPath value the dialog "
    "reads from the registry.";
const char kGameDirHelpPrefixes[] =
    "The game's installation folder (it holds New/Data/Data.zrk). Default: the InstallPath value the dialog "
    "reads, from the registry of the Wine prefix given by --wine-prefix or $WINEPREFIX, or else of the one "
    "prefix among ~/.wine and the prefixes of Steam, Heroic, Bottles, Lutris, PlayOnLinux and winetricks that "
    "names the game.";

const std::vector<Command> kRuns = {Command::kApply, Command::kPlan};
// The commands that work on one game directory, found as a run finds it.
const std::vector<Command> kOnGame = {Command::kApply, Command::kPlan, Command::kVerify, Command::kUndo,
                                     Command::kLog};
const std::vector<Command> kFromPatch = {Command::kApply, Command::kPlan, Command::kVerify};

// An option with a value, kept in its text field.
OptionInfo Value(std::string CommandLine::*field, const char* name, const char* value, const char* help,
                 std::vector<Command> commands) {
  OptionInfo option{name, nullptr, value, help, std::move(commands)};
  option.text = field;
  return option;
}

// A flag, set in its field.
OptionInfo Flag(bool CommandLine::*field, const char* name, const char* help, std::vector<Command> commands) {
  OptionInfo option{name, nullptr, nullptr, help, std::move(commands)};
  option.flag = field;
  return option;
}

OptionInfo Repeatable(std::vector<std::string> CommandLine::*list, std::vector<Command> commands, OptionInfo option) {
  option.list = list;
  option.repeatable = std::move(commands);
  return option;
}

OptionInfo Required(OptionInfo option) {
  option.required = true;
  return option;
}

OptionInfo Label(OptionInfo option) {
  option.label = true;
  return option;
}

OptionInfo Early(OptionInfo option) {
  option.early = true;
  return option;
}

OptionInfo Short(const char* shortName, OptionInfo option) {
  option.shortName = shortName;
  return option;
}

OptionInfo Action(OptionAction action, const char* name, const char* shortName, const char* help) {
  OptionInfo option{name, shortName, nullptr, help, {}};
  option.action = action;
  return option;
}

// The table of options, in the order the help lists them. A new option is
// one row here and its field in CommandLine (args.h).
std::vector<OptionInfo> MakeOptions() {
  OptionInfo list = Flag(&CommandLine::listReceipts, "--list",
                         "List the receipts kept, newest first, with the disk space each takes; change nothing.",
                         {Command::kUndo});
  list.excludes = "--forget";
  list.onlyReads = true;
  std::vector<OptionInfo> options = {
      Value(&CommandLine::gameDirectory, "--game-dir", "DIR",
            LooksUpWinePrefixes() ? kGameDirHelpPrefixes : kGameDirHelpRegistry, kOnGame),
      Repeatable(&CommandLine::patchSeries, kRuns,
                 Value(&CommandLine::patchDirectory, "--patch-dir", "DIR",
                       "The unpacked patch folder; the run takes place in it as if started from there. Default: the "
                       "current directory (verify: without it, the receipts of earlier runs are checked). apply and "
                       "plan take it more than once: the patches in the order given, every one planned before "
                       "anything is written.",
                       kFromPatch)),
      Flag(&CommandLine::listPatch, "--patch", "Read FILE as a patch record file, as the patch's scan does.",
           {Command::kList}),
      Required(Value(&CommandLine::fromGame, "--from", "OLD_GAME",
                     "The old game's folder (it holds New/Data/Data.zrk).", {Command::kMake})),
      Required(Value(&CommandLine::toGame, "--to", "NEW_GAME", "The new game's folder (it holds New/Data/Data.zrk).",
                     {Command::kMake})),
      Required(Value(&CommandLine::patchOut, "--out", "PATCH_DIR",
                     "The patch folder to write; it must be absent or empty.", {Command::kMake})),
      Value(&CommandLine::installer, "--installer", "FILE", "The dialog program, copied into the patch as Halvint.exe.",
            {Command::kMake}),
      Flag(&CommandLine::allowConflicts, "--allow-conflicts",
           "Write the patch even though some changes cannot reach the player.", {Command::kMake}),
      Label(Value(&CommandLine::patchName, "--name", "TEXT",
                  "The patch's name, kept in its manifest (at most 32 characters).", {Command::kMake})),
      Label(Value(&CommandLine::fromVersion, "--from-version", "TEXT",
                  "The game version the patch goes from, kept in its manifest (at most 32 characters).",
                  {Command::kMake})),
      Label(Value(&CommandLine::toVersion, "--to-version", "TEXT",
                  "The game version the patch goes to, kept in its manifest (at most 32 characters).",
                  {Command::kMake})),
      Flag(&CommandLine::noReceipt, "--no-receipt",
           "Keep no receipt of the run: it cannot be taken back by undo, nor checked by verify without --patch-dir "
           "(plan: the run planned without one).",
           {Command::kApply, Command::kPlan}),
      Flag(&CommandLine::ignoreBase, "--ignore-base",
           "Skip the checks that the game is the one the patch was made from and that it lacks the patch; the "
           "checks of the patch's own files against its manifest stay.",
           {Command::kApply, Command::kPlan}),
      Flag(&CommandLine::force, "--force",
           "Put back what can still be put back exactly and leave, and name, what was changed since the run.",
           {Command::kUndo}),
      list,
      Flag(&CommandLine::forgetOldest, "--forget",
           "Drop the oldest receipt and the old files it keeps: that run can no longer be taken back.",
           {Command::kUndo}),
      Early(Flag(&CommandLine::json, "--json",
                 "Print the result as one JSON object on standard output (also accepted before the command).", {})),
      Early(Short("-q", Flag(&CommandLine::quiet, "--quiet",
                             "Print errors only: no progress, no information and no final text after success.",
                             {Command::kApply}))),
      Action(OptionAction::kHelp, "--help", "-h", "Show this help and exit."),
      Action(OptionAction::kVersion, "--version", nullptr, "Print the version and exit."),
  };
  if (LooksUpWinePrefixes()) {
    options.insert(options.begin() + 1,
                   Value(&CommandLine::winePrefix, "--wine-prefix", "DIR",
                         "The Wine prefix whose registry names the game directory (it holds system.reg; for Steam's "
                         "compatdata/APPID folder its pfx is taken).",
                         kOnGame));
  }
  return options;
}

const char kApplyExamplesRegistry[] =
    "cd ~/downloads/patch-2.1 && halvint apply\n"
    "halvint apply --game-dir ~/games/zandrel --patch-dir ~/downloads/patch-2.1\n"
    "halvint apply --json --quiet --game-dir ~/games/zandrel";
const char kApplyExamplesPrefixes[] =
    "cd ~/downloads/patch-2.1 && halvint apply\n"
    "halvint apply --game-dir ~/games/zandrel --patch-dir ~/downloads/patch-2.1\n"
    "halvint apply --wine-prefix ~/.local/share/bottles/bottles/Zandrel\n"
    "halvint apply --json --quiet --game-dir ~/games/zandrel";

const char* ApplyExamples() { return LooksUpWinePrefixes() ? kApplyExamplesPrefixes : kApplyExamplesRegistry; }

const char kVerifyExamples[] =
    "halvint verify --game-dir ~/games/zandrel --patch-dir ~/downloads/patch-2.1\n"
    "halvint verify --game-dir ~/games/zandrel\n"
    "halvint verify --json --patch-dir ~/downloads/patch-2.1 | jq '.differences'";

const char kPlanExamples[] =
    "halvint plan --game-dir ~/games/zandrel --patch-dir ~/downloads/patch-2.1\n"
    "halvint plan --json | jq '.append | length'";

// Where the game directory is found decides how a run is called; quiet and
// receipt: whether the command takes --quiet and --no-receipt.
const char* RunSynopsis(bool quiet, bool receipt) {
  static std::string texts[4];
  std::string& text = texts[(quiet ? 2 : 0) + (receipt ? 1 : 0)];
  if (text.empty()) {
    text = LooksUpWinePrefixes() ? "[--game-dir DIR | --wine-prefix DIR]" : "[--game-dir DIR]";
    text += " [--patch-dir DIR] [--json]";
    if (quiet) text += " [--quiet]";
    if (receipt) text += " [--no-receipt] [--ignore-base]";
  }
  return text.c_str();
}

const char* UndoSynopsis() {
  return LooksUpWinePrefixes() ? "[--game-dir DIR | --wine-prefix DIR] [--json] [--force | --list | --forget]"
                               : "[--game-dir DIR] [--json] [--force | --list | --forget]";
}

const char* LogSynopsis() {
  return LooksUpWinePrefixes() ? "[--game-dir DIR | --wine-prefix DIR] [--json]" : "[--game-dir DIR] [--json]";
}

const char kLogExamples[] =
    "halvint log --game-dir ~/games/zandrel\n"
    "halvint log > halvint.log";

const char kUndoExamples[] =
    "halvint undo --game-dir ~/games/zandrel --list\n"
    "halvint undo --game-dir ~/games/zandrel\n"
    "halvint undo --json --force --game-dir ~/games/zandrel";

// The commands, in the order the help lists them: each row names the
// function that runs it and what the dispatcher sets up for it first.
std::vector<CommandInfo> MakeCommands() {
  return {
      {Command::kApply, "apply", RunSynopsis(true, true),
       "Apply the patch in the patch folder to the game directory.",
       "Copies Zandrel.exe and AutoUpdate.bin into the game directory where they are missing, the loose files "
       "into its New folder, and appends every record of Data.tmp whose key the archive lacks.\n"
       "Progress goes to standard error, the final text to standard output (a failure to standard error). "
       "With --json, standard output gets one summary object instead.",
       nullptr, nullptr, ApplyExamples(), RunApply, kSetupGame | kSetupTellLocation | kSetupResultIsTheGame},
      {Command::kPlan, "plan", RunSynopsis(false, true),
       "Show what apply would do, without writing anything.",
       "A dry run of apply: the copies it would make, the records it would append and how much the archive "
       "would grow. Its exit status is the one apply would have.",
       nullptr, nullptr, kPlanExamples, RunPlanCommand, kSetupGame},
      {Command::kCheck, "check", "[--json] ARCHIVE", "Validate an archive read-only and describe it.",
       "Opens the archive with the validation the patch uses and changes nothing; on a failure the rule is "
       "named. A patch's Data.tmp is no archive: list --patch shows it.",
       "ARCHIVE", "The archive file, e.g. GAME/New/Data/Data.zrk.",
       "halvint check ~/games/zandrel/New/Data/Data.zrk\nhalvint check --json ~/games/zandrel/New/Data/Data.zrk",
       RunCheck, kSetupNone},
      {Command::kList, "list", "[--patch] [--json] FILE",
       "List the records of an archive or a patch record file, in file order.",
       "Shows every record with its offset, length and key, duplicates included, and whether a later record of "
       "the same key hides it. Given a patch folder, shows its manifest: name, versions and counts. Read-only.",
       "FILE", "The archive (GAME/New/Data/Data.zrk), a patch's Data.tmp, or a patch folder.",
       "halvint list ~/downloads/patch-2.1/Data.tmp\nhalvint list --json ~/games/zandrel/New/Data/Data.zrk",
       RunList, kSetupNone},
      {Command::kMake, "make",
       "--from OLD_GAME --to NEW_GAME --out PATCH_DIR [--installer FILE] [--allow-conflicts] [--name TEXT] "
       "[--from-version TEXT] [--to-version TEXT] [--json]",
       "Build a patch folder that turns the old game into the new one.",
       "Writes the records and files the old game lacks into PATCH_DIR, with a manifest of its files and of the "
       "keys it needs in PATCH_DIR/.halvint-patch/manifest. Nothing is written while a change could not reach a "
       "player, unless --allow-conflicts is given. An old game that holds keys the new one lacks, or receipts "
       "of runs, is warned of.",
       nullptr, nullptr,
       "halvint make --from ~/games/zandrel-2.0 --to ~/build/zandrel-2.1 --out ~/patches/patch-2.1 "
       "--installer Halvint.exe",
       RunMake, kSetupNone},
      {Command::kVerify, "verify", RunSynopsis(false, false), "Tell whether a patch is fully in place in the game.",
       "With --patch-dir: every loose file of the patch byte for byte at its place below New (a file whose "
       "folder the game lacks is never delivered and not counted), each of Zandrel.exe and AutoUpdate.bin that "
       "the patch ships present, every key of its Data.tmp in the archive. Without it: every file that the "
       "receipts in the game's .halvint folder say a run wrote still holds what the newest of them wrote, and "
       "every record they say was appended is in the archive.\n"
       "Each difference is named on standard output, a record by its key as 32 lower-case hex digits; the exit "
       "status is 0 when there is none. Reads only.",
       nullptr, nullptr, kVerifyExamples, RunVerify, kSetupGame | kSetupTellLocation},
      {Command::kUndo, "undo", UndoSynopsis(), "Take back the newest run of a patch, from its receipt.",
       "Every run keeps a receipt in the game's hidden .halvint folder: the archive's header, file-info block "
       "and length before the merge, the keys it appended, each file it wrote with a SHA-256 of it, and the old "
       "contents of each file it replaced (a second name for the old file, which costs no copy). undo puts the "
       "archive back to its exact bytes before that run, renames the replaced files back and removes the files "
       "the run added; the receipt goes last. Several runs are taken back one undo each, newest first.\n"
       "When something the run wrote was changed since (a later run without a receipt, an edited file), nothing "
       "is changed and each change is named; --force then puts back the rest. Exit status 2 when there is "
       "nothing to take back or the run is not taken back.",
       nullptr, nullptr, kUndoExamples, RunUndo, kSetupGame | kSetupTellLocation | kSetupResultIsTheGame},
      {Command::kLog, "log", LogSynopsis(), "Print the log of the runs on the game, to post when asking for help.",
       "Every apply and undo, and every run of the dialog program, appends an entry to the game's "
       ".halvint/halvint.log: the time, the program, the system, the game directory and where it came from, "
       "the patch folder, the checks before the first write, each copy, the merge's figures, the outcome with "
       "its text and the duration. The home folder is written ~, and no user or computer name is kept. Where "
       "the game folder cannot be written the log is kept in the user's own folder instead (Linux: "
       "$XDG_STATE_HOME/halvint, ~/.local/state/halvint; Windows: the temporary folder), and its entries of "
       "this game are printed too. The log is kept below 1 MiB by dropping the oldest runs. Reads only.",
       nullptr, nullptr, kLogExamples, RunLog, kSetupGame | kSetupTellLocation},
  };
}

const char kSummary[] =
    "Applies a Zandrel patch to the game without the dialog: the same run, reported on the terminal, plus a "
    "read-only check of an archive and a dry run; for patch authors, a listing of records and the making of a "
    "patch.";

// The Wine build also refuses more than one prefix naming a game; otherwise
// the exit codes mean the same on both builds.
#define HALVINT_EXIT_STATUS_BEFORE_USAGE_ERRORS                                                                   \
  "0\tSuccess: the patch was applied (plan: would be), the file is valid or was listed, the patch was "         \
  "written, the patch is in place (verify), the run was taken back or the receipts listed or one forgotten "     \
  "(undo), a log was printed (log); --help and --version.\n"                                                   \
  "2\tFailure: the run failed (plan: would fail), the file is invalid or cannot be opened, the game "            \
  "directory was not found, make refused or could not write, verify found a difference, undo had nothing to "   \
  "take back or refused, no run of the game is logged (log).\n"                                                \
  "64\tUsage error: an unknown command or option, a missing or empty value, a missing file, a --patch-dir "     \
  "that does not exist"
const char kExitStatusRegistry[] = HALVINT_EXIT_STATUS_BEFORE_USAGE_ERRORS ".";
const char kExitStatusPrefixes[] =
    HALVINT_EXIT_STATUS_BEFORE_USAGE_ERRORS ", more than one Wine prefix naming a game.";
#undef HALVINT_EXIT_STATUS_BEFORE_USAGE_ERRORS

const char kEnvironment[] =
    "WINEPREFIX\tThe Wine prefix whose registry names the game directory, when neither --game-dir nor "
    "--wine-prefix is given.\n"
    "HOME\tWithout WINEPREFIX, the prefixes below it are searched, in this order: ~/.wine; Steam's compatdata "
    "prefixes (native, Flatpak and Snap, and the libraries they list); Heroic's (its default prefixes and each "
    "game's winePrefix); Bottles' bottles (also in custom_bottles_path); Lutris' ~/Games and the prefix of each "
    "game file; PlayOnLinux's and winetricks' prefixes.\n"
    "XDG_DATA_HOME\tWhere Steam, Bottles, Lutris and winetricks keep their files, when set; ~/.local/share is "
    "searched too.\n"
    "XDG_CONFIG_HOME\tWhere Heroic and Lutris keep their settings, when set; ~/.config is searched too.\n"
    "STEAM_DIR\tA Steam folder searched before the usual ones.\n"
    "XDG_STATE_HOME\tWhere a run is logged when the game folder cannot be written (halvint/halvint.log below "
    "it), when set; otherwise ~/.local/state.";

// "name\tdescription" lines as a two-column list: the names padded to one
// column, the descriptions wrapped beside them.
void AppendTable(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows, int width) {
  std::size_t column = 0;
  for (const auto& row : rows) column = std::max(column, row.first.size());
  column += 4;  // two in front, two between
  // A narrow terminal puts the descriptions below the names.
  bool below = static_cast<int>(column) > width / 2;
  for (const auto& row : rows) {
    if (below) {
      out += "  " + row.first + "\n" + WrapText(row.second, width, 6);
      continue;
    }
    std::vector<std::string> lines = WrapWords(row.second, width - static_cast<int>(column));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string lead = i == 0 ? "  " + row.first : std::string();
      out += lead + std::string(column - lead.size(), ' ') + lines[i] + "\n";
    }
  }
}

std::vector<std::pair<std::string, std::string>> SplitTable(const char* text) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::string all = text;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    std::size_t tab = line.find('\t');
    rows.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    start = end + 1;
  }
  return rows;
}

// Command lines: one that does not fit goes on below, further in.
void AppendExamples(std::string& out, const char* text, int width) {
  for (const auto& row : SplitTable(text)) {
    std::vector<std::string> lines = WrapWords(row.first, width - 6);
    for (std::size_t i = 0; i < lines.size(); ++i) out += std::string(i == 0 ? 2 : 6, ' ') + lines[i] + "\n";
  }
}

void AppendParagraphs(std::string& out, const char* text, int width, std::size_t indent) {
  std::string all = text;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    out += WrapText(all.substr(start, end - start), width, indent);
    start = end + 1;
  }
}

std::string OptionLabel(const OptionInfo& option) {
  std::string label = option.shortName ? std::string(option.shortName) + ", " : "    ";
  label += option.name;
  if (option.value) label += std::string(" ") + option.value;
  return label;
}

void AppendFooter(std::string& out, int width) {
  out += "\nExit status:\n";
  AppendTable(out, SplitTable(LooksUpWinePrefixes() ? kExitStatusPrefixes : kExitStatusRegistry), width);
  if (LooksUpWinePrefixes()) {
    out += "\nEnvironment:\n";
    AppendTable(out, SplitTable(kEnvironment), width);
  }
}

}  // namespace

const std::vector<OptionInfo>& Options() {
  static const std::vector<OptionInfo> options = MakeOptions();
  return options;
}

const std::vector<CommandInfo>& Commands() {
  static const std::vector<CommandInfo> commands = MakeCommands();
  return commands;
}

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& info : Commands())
    if (name == info.name) return &info;
  return nullptr;
}

const CommandInfo& InfoOf(Command command) {
  for (const CommandInfo& info : Commands())
    if (info.command == command) return info;
  return Commands().front();
}

bool TakesOption(const OptionInfo& option, Command command) {
  return option.commands.empty() ||
         std::find(option.commands.begin(), option.commands.end(), command) != option.commands.end();
}

namespace {

std::vector<std::string> WrapWords(const std::string& text, int width) {
  const std::size_t limit = static_cast<std::size_t>(std::max(width, 10));
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = text.find_first_not_of(' ');
  while (at != std::string::npos) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = text.find_first_not_of(' ', end);
  }
  lines.push_back(line);
  return lines;
}

}  // namespace

std::string WrapText(const std::string& text, int width, std::size_t indent) {
  std::string out;
  for (const std::string& line : WrapWords(text, width - static_cast<int>(indent)))
    out += std::string(indent, ' ') + line + "\n";
  return out;
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = SIZE_MAX;
  std::string onlyExtension;
  int extensions = 0;
  for (const std::string& candidate : candidates) {
    if (candidate.size() > word.size() && candidate.compare(0, word.size(), word) == 0 && word.size() > 2) {
      onlyExtension = candidate;
      ++extensions;
    }
    // Edit distance in which swapping two neighbours is one typo, not two.
    const std::size_t n = word.size(), m = candidate.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
      for (std::size_t j = 1; j <= m; ++j) {
        std::size_t cost = word[i - 1] == candidate[j - 1] ? 0 : 1;
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        if (i > 1 && j > 1 && word[i - 1] == candidate[j - 2] && word[i - 2] == candidate[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
    if (d[n][m] < bestDistance) {
      bestDistance = d[n][m];
      best = candidate;
    }
  }
  if (extensions == 1) return onlyExtension;
  // A third of the word may be wrong, at least one letter and at most three.
  std::size_t allowed = std::clamp<std::size_t>(word.size() / 3, 1, 3);
  return bestDistance <= allowed ? best : std::string();
}

std::string HelpText(const CommandInfo* command, int width) {
  std::string out;
  if (command == nullptr) {
    out += "Usage: halvint COMMAND [OPTIONS]\n  or:  halvint help [COMMAND]\n";
    out += "\n";
    AppendParagraphs(out, kSummary, width, 0);
    out += "\nCommands:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandInfo& info : Commands()) rows.emplace_back(info.name, info.summary);
    AppendTable(out, rows, width);
    out += "\nOptions:\n";
    rows.clear();
    for (const OptionInfo& option : Options())
      if (option.commands.empty()) rows.emplace_back(OptionLabel(option), option.help);
    AppendTable(out, rows, width);
    out += "\nExamples:\n";
    AppendExamples(out, ApplyExamples(), width);
    AppendExamples(out, "halvint check ~/games/zandrel/New/Data/Data.zrk\nhalvint help plan", width);
    AppendFooter(out, width);
    out += "\n";
    out += WrapText("Run 'halvint COMMAND --help' for the options of a command.", width, 0);
    return out;
  }
  // The synopsis continues under its first word.
  std::string lead = std::string("Usage: halvint ") + command->name + " ";
  std::vector<std::string> synopsis = WrapWords(command->synopsis, width - static_cast<int>(lead.size()));
  for (std::size_t i = 0; i < synopsis.size(); ++i)
    out += (i == 0 ? lead : std::string(lead.size(), ' ')) + synopsis[i] + "\n";
  out += "\n";
  AppendParagraphs(out, command->summary, width, 0);
  out += "\n";
  AppendParagraphs(out, command->description, width, 0);
  std::vector<std::pair<std::string, std::string>> rows;
  if (command->operand) {
    out += "\nArguments:\n";
    rows.emplace_back(command->operand, command->operandHelp);
    AppendTable(out, rows, width);
    rows.clear();
  }
  out += "\nOptions:\n";
  for (const OptionInfo& option : Options())
    if (TakesOption(option, command->command)) rows.emplace_back(OptionLabel(option), option.help);
  AppendTable(out, rows, width);
  out += "\nExamples:\n";
  AppendExamples(out, command->examples, width);
  AppendFooter(out, width);
  return out;
}

}  // namespace halvint::cli

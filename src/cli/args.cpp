#include "cli/args.h"

#include <CLI/CLI.hpp>

namespace halvint::cli {
namespace {

const char kSummary[] =
    "Applies a Zandrel patch to the game without the dialog: the same run, "
    "reported on the terminal, plus a read-only check of an archive and a dry run; "
    "for patch authors, a listing of records and the making of a patch.";

// An empty folder name would be taken for no option at all, and the registry
// would be read instead of the folder the user meant to name.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty folder name names no folder") : std::string(); },
    "", "NotEmpty");

void AddDirectoryOptions(CLI::App* command, CommandLine* line) {
  command
      ->add_option("--game-dir", line->gameDirectory,
                   "The game's installation folder (it holds New/Data/Data.zrk). "
                   "Default: the InstallPath value the dialog reads from the registry.")
      ->check(kNotEmpty)
      ->type_name("DIR");
  command
      ->add_option("--patch-dir", line->patchDirectory,
                   "The unpacked patch folder; the run takes place in it as if started from there. "
                   "Default: the current directory.")
      ->check(CLI::ExistingDirectory.description(""))
      ->type_name("DIR");
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, int* exitCode, std::ostream& out,
                      std::ostream& err) {
  *line = CommandLine{};
  CLI::App app{kSummary, "halvint"};
  app.set_version_flag("--version", "halvint " HALVINT_VERSION);
  app.require_subcommand(1);

  CLI::App* apply = app.add_subcommand("apply", "Apply the patch in the patch folder to the game directory.");
  AddDirectoryOptions(apply, line);

  CLI::App* check = app.add_subcommand("check", "Validate an archive read-only and describe it.");
  check->add_option("ARCHIVE", line->archive, "The archive file, e.g. GAME/New/Data/Data.zrk.")
      ->required()
      ->type_name("FILE");
  check->add_flag("--json", line->json, "Print the result as one JSON object.");

  CLI::App* plan = app.add_subcommand("plan", "Show what apply would do, without writing anything.");
  AddDirectoryOptions(plan, line);
  plan->add_flag("--json", line->json, "Print the result as one JSON object.");

  CLI::App* list = app.add_subcommand("list", "List the records of an archive or a patch record file, in file order.");
  list->add_option("FILE", line->archive, "The archive (GAME/New/Data/Data.zrk) or a patch's Data.tmp.")
      ->required()
      ->type_name("FILE");
  list->add_flag("--patch", line->listPatch, "Read FILE as a patch record file, as the patch's scan does.");
  list->add_flag("--json", line->json, "Print the result as one JSON object.");

  CLI::App* make = app.add_subcommand("make", "Build a patch folder that turns the old game into the new one.");
  make->add_option("--from", line->fromGame, "The old game's folder (it holds New/Data/Data.zrk).")
      ->required()
      ->type_name("OLD_GAME");
  make->add_option("--to", line->toGame, "The new game's folder (it holds New/Data/Data.zrk).")
      ->required()
      ->type_name("NEW_GAME");
  make->add_option("--out", line->patchOut, "The patch folder to write; it must be absent or empty.")
      ->required()
      ->type_name("PATCH_DIR");
  make->add_option("--installer", line->installer, "The dialog program, copied into the patch as Halvint.exe.")
      ->type_name("FILE");
  make->add_flag("--allow-conflicts", line->allowConflicts,
                 "Write the patch even though some changes cannot reach the player.");
  make->add_flag("--json", line->json, "Print the result as one JSON object.");

  for (CLI::App* command : {apply, check, plan, list, make}) command->set_version_flag("--version", "halvint " HALVINT_VERSION);

  // CLI11 would only say that a command is required.
  const std::string first = argc > 1 ? argv[1] : "-";
  if (first[0] != '-' && first != "apply" && first != "check" && first != "plan" &&
      first != "list" && first != "make") {
    err << "halvint: unknown command \"" << first << "\"\n\n" << app.help();
    *exitCode = kExitUsage;
    return false;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    *exitCode = app.exit(e, out, err);
    return false;
  } catch (const CLI::CallForAllHelp& e) {
    *exitCode = app.exit(e, out, err);
    return false;
  } catch (const CLI::CallForVersion& e) {
    *exitCode = app.exit(e, out, err);
    return false;
  } catch (const CLI::ParseError& e) {
    err << "halvint: " << e.what() << "\n\n";
    // The usage of the command that was being read, or of the whole tool.
    std::vector<CLI::App*> chosen = app.get_subcommands();
    err << (chosen.empty() ? app.help() : chosen.front()->help("halvint"));
    *exitCode = kExitUsage;
    return false;
  } catch (const std::exception& e) {
    err << "halvint: " << e.what() << "\n";
    *exitCode = kExitUsage;
    return false;
  }

  if (apply->parsed()) {
    line->command = Command::kApply;
  } else if (check->parsed()) {
    line->command = Command::kCheck;
  } else if (list->parsed()) {
    line->command = Command::kList;
  } else if (make->parsed()) {
    line->command = Command::kMake;
  } else {
    line->command = Command::kPlan;
  }
  return true;
}

}  // namespace halvint::cli

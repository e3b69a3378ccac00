// When the program starts itself again with administrator's rights: only for
// a limited token whose run the check before the first write refuses for want
// of permission. Each row runs the real check on a game whose archive the
// fault-injecting file system refuses (or holds, or grants), with the token
// and the elevation prompt's answer given by the row; a row that stays here
// then runs the patch to see what the player is told.
#include "ui/elevation_decision.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/game_paths.h"
#include "patch/patch_fixture.h"
#include "patch/patch_worker.h"
#include "patch/run_preparation.h"

namespace halvint::test {
namespace {

enum class Expect { kElevate, kText, kRun };

struct ElevationRow {
  const char* name;
  TokenElevation token;
  WriteAccess archive;  // how the archive answers an open for writing
  ElevatedStart prompt;
  bool handedOver;  // this is the copy that was started elevated
  Expect expect;
};

void PrintTo(const ElevationRow& r, std::ostream* os) { *os << r.name; }

class FakeElevation : public ElevationServices {
 public:
  FakeElevation(const ElevationRow& row, PatchFolders& folders, FileSystem& files)
      : row_(row), folders_(folders), files_(files) {}
  TokenElevation Token() override { return row_.token; }
  OutcomeKind CheckBeforeRun(const char* gameDirectory) override {
    CurrentDirectory here(folders_.root.Join("patch"));
    RunRequest request;
    request.gameDirectory = gameDirectory;
    std::unique_ptr<const RunPlan> plan = PrepareRun(request, files_);
    plan->patch->Close();
    return plan->refusal.kind;
  }
  ElevatedStart StartElevatedCopy(const char* gameDirectory, std::uint32_t* exitCode) override {
    ++starts;
    startedWith = gameDirectory;
    if (row_.prompt == ElevatedStart::kEnded) *exitCode = 2;
    return row_.prompt;
  }
  int starts = 0;
  std::string startedWith;

 private:
  const ElevationRow& row_;
  PatchFolders& folders_;
  FileSystem& files_;
};

class ElevationDecision : public PatchFolders, public ::testing::WithParamInterface<ElevationRow> {};

TEST_P(ElevationDecision, ElevatesOnlyALimitedTokenRefusedForWantOfPermission) {
  const ElevationRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  const Bytes before = ReadFileBytes(ArchivePath());
  FaultyFileSystem faulty(files);
  faulty.writeAccess = [&row](const char* path) {
    std::string p = path;
    return p.size() >= 8 && p.compare(p.size() - 8, 8, "Data.zrk") == 0 ? row.archive : WriteAccess::kGranted;
  };
  FakeElevation services(row, *this, faulty);
  std::uint32_t exitCode = 0;

  ElevationStep step = DecideElevation(gameDirectory.c_str(), row.handedOver, services, &exitCode);

  if (row.expect == Expect::kElevate) {
    EXPECT_EQ(step, ElevationStep::kEndedElsewhere);
    EXPECT_EQ(services.starts, 1);
    EXPECT_EQ(services.startedWith, gameDirectory);
    EXPECT_EQ(exitCode, 2u);
    EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
    EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), (Bytes{'o', 'l', 'd'}));
    return;
  }
  EXPECT_EQ(step, ElevationStep::kRunHere);
  // A limited token refused asks once; nothing else ever asks.
  bool asked = row.token == TokenElevation::kLimited && row.archive == WriteAccess::kDenied && !row.handedOver;
  EXPECT_EQ(services.starts, asked ? 1 : 0);
  // The run here: the permission text, nothing written; or the run as always.
  CurrentDirectory here(root.Join("patch"));
  RunReport report = ApplyPatch(gameDirectory.c_str(), state, faulty);
  if (row.expect == Expect::kText) {
    EXPECT_EQ(report.outcome.kind, OutcomeKind::kAccessDenied);
    EXPECT_EQ(Message(), AccessDeniedText(ArchiveName()));
    EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
    EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), (Bytes{'o', 'l', 'd'}));
  } else {
    EXPECT_NE(report.outcome.kind, OutcomeKind::kAccessDenied);
  }
}

constexpr TokenElevation kLimited = TokenElevation::kLimited;
constexpr TokenElevation kFull = TokenElevation::kFull;
constexpr TokenElevation kUnsplit = TokenElevation::kUnsplit;
constexpr WriteAccess kDenied = WriteAccess::kDenied;
constexpr WriteAccess kHeld = WriteAccess::kHeld;
constexpr WriteAccess kGranted = WriteAccess::kGranted;
constexpr ElevatedStart kAccepted = ElevatedStart::kEnded;
constexpr ElevatedStart kDeclined = ElevatedStart::kDeclined;

INSTANTIATE_TEST_SUITE_P(
    Rows, ElevationDecision,
    ::testing::Values(ElevationRow{"LimitedDeniedAccepted", kLimited, kDenied, kAccepted, false, Expect::kElevate},
                      ElevationRow{"LimitedDeniedDeclined", kLimited, kDenied, kDeclined, false, Expect::kText},
                      ElevationRow{"LimitedDeniedStartFails", kLimited, kDenied, ElevatedStart::kFailed, false,
                                   Expect::kText},
                      ElevationRow{"LimitedHeldAccepted", kLimited, kHeld, kAccepted, false, Expect::kRun},
                      ElevationRow{"LimitedHeldDeclined", kLimited, kHeld, kDeclined, false, Expect::kRun},
                      ElevationRow{"LimitedGrantedAccepted", kLimited, kGranted, kAccepted, false, Expect::kRun},
                      ElevationRow{"LimitedGrantedDeclined", kLimited, kGranted, kDeclined, false, Expect::kRun},
                      ElevationRow{"FullDeniedAccepted", kFull, kDenied, kAccepted, false, Expect::kText},
                      ElevationRow{"FullDeniedDeclined", kFull, kDenied, kDeclined, false, Expect::kText},
                      ElevationRow{"FullHeld", kFull, kHeld, kAccepted, false, Expect::kRun},
                      ElevationRow{"FullGranted", kFull, kGranted, kAccepted, false, Expect::kRun},
                      ElevationRow{"UnsplitDenied", kUnsplit, kDenied, kAccepted, false, Expect::kText},
                      // The elevated copy refused again: the text, never a third start.
                      ElevationRow{"HandedOverDenied", kLimited, kDenied, kAccepted, true, Expect::kText}),
    [](const ::testing::TestParamInfo<ElevationRow>& info) { return std::string(info.param.name); });

TEST(HandedOverGameDirectory, OnlyTheOneArgumentFormCounts) {
  std::string directory;
  EXPECT_TRUE(HandedOverGameDirectory({"Halvint.exe", "--game-dir", "C:\\Program Files (x86)\\Zandrel\\"}, &directory));
  EXPECT_EQ(directory, "C:\\Program Files (x86)\\Zandrel\\");
  for (const std::vector<std::string>& ignored : std::vector<std::vector<std::string>>{
           {"Halvint.exe"},
           {"Halvint.exe", "--game-dir"},
           {"Halvint.exe", "--game-dir", ""},
           {"Halvint.exe", "C:\\Game"},
           {"Halvint.exe", "--game-dir", "C:\\Game", "more"},
           {"Halvint.exe", "/S"},
           {"Halvint.exe", "--game-dir", std::string(512, 'x')},
       })
    EXPECT_FALSE(HandedOverGameDirectory(ignored, &directory)) << ignored.size();
}

}  // namespace
}  // namespace halvint::test

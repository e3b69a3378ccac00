// verify: whether a patch is in place, against a patch folder or against the
// receipts the runs kept. Reads only.
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/manifest_text.h"
#include "cli/record_text.h"
#include "cli/tool.h"
#include "patch/verification.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

std::string Subject(const VerifyDifference& d) {
  return d.reason == VerifyDifference::kKeyMissing ? "key " + KeyToHex(d.key) : DisplayPath(d.path);
}

}  // namespace

int RunVerify(const CommandLine& line, Console& console, const GameLocation& location) {
  const bool againstPatch = !line.patchDirectory.empty();
  // Only reads, so it reads beside whoever holds a file, as check does.
  SharedReadFiles shared(console.Files());
  VerifyReport report = againstPatch ? VerifyPatchFolder(location.directory.c_str(), shared)
                                     : VerifyReceipts(location.directory.c_str(), shared);
  const bool inPlace = report.failure.empty() && report.differences.empty();
  const int exitCode = inPlace ? kExitSuccess : kExitFailure;

  if (line.json) {
    Json out;
    AddLocation(out, location);
    out["against"] = againstPatch ? "patch-folder" : "receipts";
    out["patchFolder"] = againstPatch ? Json(PathToUtf8(DisplayPath(CurrentDirectory()))) : Json(nullptr);
    out["inPlace"] = inPlace;
    if (!report.failure.empty()) out["failure"] = PathToUtf8(DisplayPath(report.failure));
    out["filesChecked"] = report.filesChecked;
    out["keysChecked"] = report.keysChecked;
    if (report.manifest.state != ManifestState::kNone) out["manifest"] = ManifestJson(report.manifest);
    Json differences = Json::array();
    for (const VerifyDifference& d : report.differences) {
      Json row;
      if (d.reason == VerifyDifference::kKeyMissing) {
        row["key"] = KeyToHex(d.key);
      } else {
        row["path"] = PathToUtf8(DisplayPath(d.path));
      }
      row["reason"] = DescribeVerifyReason(d.reason);
      if (!d.detail.empty()) row["detail"] = d.detail;
      differences.push_back(row);
    }
    out["differences"] = differences;
    if (!againstPatch) {
      Json receipts = Json::array();
      for (const VerifiedReceipt& r : report.receipts)
        receipts.push_back({{"number", r.number},
                            {"readable", r.readable},
                            {"complete", r.readable && r.complete},
                            {"patch", PatchLabelsJson(r.patch)},
                            {"differences", r.differences}});
      out["receipts"] = receipts;
    }
    out["exitCode"] = exitCode;
    PrintJson(console.out, out);
    return exitCode;
  }
  if (report.manifest.state != ManifestState::kNone) PrintManifest(console.out, report.manifest, console.codeset);
  for (const VerifiedReceipt& r : report.receipts) {
    console.out << RunName(r.number, r.patch, console.codeset) << ": ";
    if (r.differences == 0) console.out << "in place\n";
    else console.out << r.differences << (r.differences == 1 ? " difference\n" : " differences\n");
  }
  for (const VerifyDifference& d : report.differences) {
    console.out << Subject(d) << ": " << DescribeVerifyReason(d.reason);
    if (!d.detail.empty()) console.out << " (" << d.detail << ")";
    console.out << "\n";
  }
  const std::string counted =
      std::to_string(report.filesChecked) + " files and " + std::to_string(report.keysChecked) + " keys checked";
  if (!report.failure.empty()) {
    console.err << "halvint: " << DisplayPath(report.failure) << "\n";
  } else if (inPlace) {
    console.out << (againstPatch ? "the patch is in place" : "everything the receipts name is in place") << " ("
                << counted << ")\n";
  } else {
    console.out << report.differences.size() << (report.differences.size() == 1 ? " difference" : " differences")
                << (againstPatch ? ": the patch is not fully in place" : ": not everything the receipts name is in place")
                << " (" << counted << ")\n";
  }
  console.out.flush();
  return exitCode;
}

}  // namespace halvint::cli

#include "cli/manifest_text.h"

#include "platform/label_text.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

// A label for the terminal: through code page 936, as the dialog shows it,
// so that both show the same characters.
std::string Shown(const std::string& label, const std::string& codeset) {
  return FromCodePage936(LabelInCodePage936(label), codeset);
}

std::string Label(const std::string& text, const std::string& codeset) {
  return text.empty() ? std::string("(none)") : Shown(text, codeset);
}

std::string Fault(const ManifestCheck& check) {
  return check.fault.what + " (at offset " + std::to_string(check.fault.offset) + ")";
}

}  // namespace

const char* ManifestStateName(ManifestState state) {
  switch (state) {
    case ManifestState::kRead: return "read";
    case ManifestState::kNone: return "none";
    case ManifestState::kUnreadable: return "unreadable";
    case ManifestState::kDamaged: return "damaged";
    case ManifestState::kUnknownVersion: return "unknown-version";
  }
  return "unknown";
}

void PrintManifest(std::ostream& out, const ManifestCheck& check, const std::string& codeset) {
  if (check.state == ManifestState::kNone) {
    out << "manifest:       none\n";
    return;
  }
  if (check.state != ManifestState::kRead) {
    out << "manifest:       " << ManifestStateName(check.state) << ": " << Fault(check) << "\n";
    return;
  }
  const PatchManifest& m = check.manifest;
  auto label = [&](const std::string& text) { return Label(text, codeset); };
  out << "patch name:     " << label(m.name) << "\n"
      << "versions:       " << label(m.fromVersion) << " to " << label(m.toVersion) << "\n"
      << "manifest:       " << m.files.size() << (m.files.size() == 1 ? " file, " : " files, ") << m.neededKeys.size()
      << (m.neededKeys.size() == 1 ? " key" : " keys") << " needed in the game's archive\n";
}

Json ManifestJson(const ManifestCheck& check) {
  Json out;
  out["state"] = ManifestStateName(check.state);
  if (check.state == ManifestState::kRead) {
    out["name"] = check.manifest.name;
    out["fromVersion"] = check.manifest.fromVersion;
    out["toVersion"] = check.manifest.toVersion;
    out["files"] = check.manifest.files.size();
    out["neededKeys"] = check.manifest.neededKeys.size();
    out["filesChecked"] = check.filesChecked;
    Json unlisted = Json::array();
    for (const std::string& path : check.unlisted) unlisted.push_back(DisplayPath(path));
    out["unlisted"] = std::move(unlisted);
  } else if (check.state != ManifestState::kNone) {
    out["fault"] = check.fault.what;
    out["faultOffset"] = check.fault.offset;
  }
  return out;
}

std::string RunName(std::uint32_t number, const PatchLabels& patch, const std::string& codeset) {
  std::string text = "run " + std::to_string(number);
  if (!patch.Named()) return text;
  return text + " (" + Label(patch.name, codeset) + ", " + Label(patch.fromVersion, codeset) + " -> " +
         Label(patch.toVersion, codeset) + ")";
}

Json PatchLabelsJson(const PatchLabels& patch) {
  if (!patch.Named()) return Json(nullptr);
  Json out;
  out["name"] = patch.name;
  out["fromVersion"] = patch.fromVersion;
  out["toVersion"] = patch.toVersion;
  return out;
}

}  // namespace halvint::cli

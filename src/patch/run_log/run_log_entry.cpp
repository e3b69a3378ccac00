#include "patch/run_log/run_log_entry.h"

#include <cstdio>
#include <cstring>

#include "patch/time_text.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

// Bytes of the UTF-8 character at text[at], or 0 when none starts there.
std::size_t CharacterAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

void Line(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += ": ";
  out += EscapeForLog(value);
  out += "\n";
}

std::string Size(std::int64_t bytes) { return bytes < 0 ? std::string("unknown") : std::to_string(bytes) + " bytes"; }

}  // namespace

std::string EntriesOfGame(const std::string& log, const std::string& shownGameDirectory) {
  const std::string mark = kRunLogEntryMark;
  const std::string named = "game directory: " + EscapeForLog(shownGameDirectory) + " (";
  std::string kept, entry;
  bool ours = false;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(at, end - at);
    if (line.compare(0, mark.size(), mark) == 0) {
      if (ours) kept += entry;
      entry.clear();
      ours = false;
    }
    ours = ours || line.compare(0, named.size(), named) == 0;
    entry += line;
    at = end;
  }
  if (ours) kept += entry;
  return kept;
}

std::string EscapeForLog(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = CharacterAt(text, at);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

std::string FormatRunLogEntry(const RunLogEntry& e) {
  std::string out = kRunLogEntryMark + UtcTimeText(e.time, "unknown time") + " " + EscapeForLog(e.command) + "\n";
  Line(out, "program", e.program);
  Line(out, "system", e.system);
  Line(out, "game directory", e.gameDirectory + " (" + e.origin + ")");
  if (!e.patchFolder.empty()) Line(out, "patch folder", e.patchFolder);
  if (!e.manifest.empty()) Line(out, "manifest", e.manifest);
  if (!e.checks.empty()) Line(out, "before the first write", e.checks);
  if (!e.elevation.empty()) Line(out, "elevation", e.elevation);
  // The lines after the copies, laid out first so that the copies get the room left.
  std::string tail;
  if (e.recordsAppended >= 0 || e.archiveSizeBefore >= 0 || e.archiveSizeAfter >= 0)
    Line(tail, "merge",
         std::to_string(e.recordsAppended < 0 ? 0 : e.recordsAppended) + " records appended, archive " +
             Size(e.archiveSizeBefore) + " before, " + Size(e.archiveSizeAfter) + " after");
  for (const std::string& detail : e.details) Line(tail, "detail", detail);
  Line(tail, "outcome", e.outcome);
  Line(tail, "text", e.text);
  if (e.seconds >= 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", e.seconds);
    Line(tail, "duration", seconds);
  }
  std::size_t listed = 0;
  for (const RunLogCopy& copy : e.copies) {
    std::string line;
    Line(line, "copy", copy.result + ": " + copy.from + " -> " + copy.to);
    // Room for the count of the rest too.
    if (out.size() + line.size() + tail.size() + 64 > kRunLogEntryLimit) break;
    out += line;
    ++listed;
  }
  if (listed < e.copies.size())
    Line(out, "copies", std::to_string(e.copies.size() - listed) + " more not listed");
  out += tail;
  return out;
}

std::string LogWords::Private(const std::string& path) const {
  const std::string comparable = ComparableFileName(path);
  for (const HomeFolder& home : homes_) {
    const std::string folder = ComparableFileName(home.path);
    if (folder.empty() || comparable.compare(0, folder.size(), folder) != 0) continue;
    // A whole folder of the path, not the start of a name.
    if (path.size() != folder.size() && !IsPathSeparator(path[folder.size()])) continue;
    return home.shownAs + path.substr(folder.size());
  }
  return path;
}

std::string LogWords::WithoutNames(const std::string& text) const {
  if (names_.empty()) return text;
  std::string out;
  const char* at = text.c_str();
  for (;;) {
    const char* separator = FirstSeparator(at);
    const std::string part = separator ? std::string(at, separator) : std::string(at);
    const PrivateName* found = nullptr;
    for (const PrivateName& name : names_)
      if (!found && FoldFileNameCase(part) == FoldFileNameCase(name.name)) found = &name;
    out += found ? found->shownAs : part;
    if (!separator) return out;
    out += *separator;
    at = separator + 1;
  }
}

std::string LogWords::Path(const std::string& path) const {
  return PathToUtf8(DisplayPath(WithoutNames(Private(path))));
}

std::string LogWords::Message(const std::string& message) const {
  std::string text = message;
  for (const HomeFolder& home : homes_) {
    if (home.path.empty()) continue;
    for (std::size_t at = text.find(home.path); at != std::string::npos; at = text.find(home.path, at)) {
      const std::size_t end = at + home.path.size();
      if (end < text.size() && !IsPathSeparator(text[end])) {
        at = end;
        continue;
      }
      text.replace(at, home.path.size(), home.shownAs);
      at += home.shownAs.size();
    }
  }
  return PathToUtf8(DisplayPath(WithoutNames(text)));
}

std::string LogWords::Text(const std::string& text) const { return FromCodePage936(text, "UTF-8"); }

std::string LogWords::Outcome(const RunOutcome& outcome) const {
  const char* format = OutcomeFormat(outcome);
  const char* slot = OutcomeNamesPath(outcome.kind) ? std::strstr(format, "%s") : nullptr;
  if (slot == nullptr) return Text(format);
  if (OutcomeNamesLabel(outcome.kind)) return Text(std::string(format, slot) + outcome.path + (slot + 2));
  return Text(std::string(format, slot)) + Path(outcome.path) + Text(slot + 2);
}

}  // namespace halvint

// A patch's manifest: what it is called, the versions it goes between, every
// file of the patch folder a run reads with its size and hash, and the keys
// the patch takes for granted in the game's archive. make writes it; a patch
// without one (every patch made before, and by other tools) stays valid.
// The layout is in manifest_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/record_header.h"
#include "patch/xxh3_hash.h"
#include "platform/file_system.h"

namespace halvint {

enum class ManifestFileKind : std::uint8_t {
  kLooseFile = 0,
  kLauncher = 1,
  kUpdater = 2,
  kPatchRecords = 3,  // Data.tmp
  kInstaller = 4,
};
const char* DescribeManifestFileKind(ManifestFileKind kind);

struct ManifestFile {
  ManifestFileKind kind = ManifestFileKind::kLooseFile;
  std::string path;  // relative to the patch folder, "\" between names, UTF-8
  std::int64_t size = 0;
  Xxh3Digest hash{};
  bool replaces = false;  // a loose file that replaces one of the old game
  Xxh3Digest baseHash{};  // that file's hash in the old game; zeros otherwise
};

struct PatchManifest {
  // UTF-8, at most kManifestLabelCharacters characters each; empty when not given.
  std::string name;
  std::string fromVersion;
  std::string toVersion;
  std::vector<ManifestFile> files;      // in the order make wrote them
  std::vector<RecordKey> neededKeys;    // strictly ascending
};

// How reading a manifest ended.
enum class ManifestState {
  kRead,
  kNone,            // the patch has no manifest
  kUnreadable,      // it is there but cannot be read
  kDamaged,         // its bytes break the format
  kUnknownVersion,  // a format this program does not know
};

struct ManifestFault {
  ManifestState state = ManifestState::kRead;
  std::size_t offset = 0;  // where in the file
  std::string what;        // what is wrong there
};

// Whether a text is UTF-8 of at most kManifestLabelCharacters characters.
bool IsManifestLabel(const std::string& text);
// Characters of UTF-8 text: the bytes that begin one.
std::size_t Utf8Characters(const std::string& text);

// The manifest's bytes. Labels and paths must fit their fields (labels as
// IsManifestLabel says, paths of 1 to 65535 bytes).
std::vector<std::uint8_t> EncodeManifest(const PatchManifest& manifest);
// Reads a manifest's bytes; false with *fault saying what and where.
bool DecodeManifest(const std::uint8_t* bytes, std::size_t size, PatchManifest* manifest, ManifestFault* fault);

// Where the manifest lies in a patch folder (a directory prefix, or "" or
// "." for the current directory).
std::string ManifestPath(const std::string& patchFolder);
// Reads the manifest of a patch folder through files; kNone when it has none.
ManifestState ReadManifest(FileSystem& files, const std::string& patchFolder, PatchManifest* manifest,
                           ManifestFault* fault);

// Hashes a file through files in large pieces; false when it cannot be
// opened or read whole. *size gets its length.
bool HashFileXxh3(FileSystem& files, const std::string& path, Xxh3Digest* hash, std::int64_t* size);

}  // namespace halvint

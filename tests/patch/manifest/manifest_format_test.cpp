// The manifest's bytes against the layout the test writes out itself, and
// a decoder that refuses damage in the order of its tests.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "patch/manifest/manifest.h"
#include "support/manifest_bytes.h"

namespace halvint::test {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Xxh3Digest Digest(const Bytes& contents) {
  Bytes hash = Xxh3Of(contents);
  Xxh3Digest digest{};
  std::copy(hash.begin(), hash.end(), digest.begin());
  return digest;
}

RecordKey KeyOf(std::uint8_t first, std::uint8_t fill = 0) {
  RecordKey key;
  Bytes bytes = Key(first, fill);
  std::memcpy(key.bytes, bytes.data(), sizeof key.bytes);
  return key;
}

// "补丁 2.1" and "版本二" in UTF-8: labels are characters, not bytes.
const char kChineseName[] = "\xe8\xa1\xa5\xe4\xb8\x81 2.1";
const char kChineseVersion[] = "\xe7\x89\x88\xe6\x9c\xac\xe4\xba\x8c";

// One file of every kind, a loose file that replaces the old game's, and
// keys that order as unsigned bytes.
struct Example {
  Example() {
    manifest.name = kChineseName;
    manifest.fromVersion = "2.0";
    manifest.toVersion = kChineseVersion;
    ManifestFile replaced;
    replaced.path = "Maps\\town.map";
    replaced.size = 5;
    replaced.hash = Digest(Text("town2"));
    replaced.replaces = true;
    replaced.baseHash = Digest(Text("town"));
    ManifestFile added;
    added.path = "readme.txt";
    added.size = 0;
    added.hash = Digest(Bytes());
    manifest.files = {replaced, added};
    const std::pair<ManifestFileKind, const char*> fixed[] = {{ManifestFileKind::kLauncher, "Zandrel.exe"},
                                                              {ManifestFileKind::kUpdater, "AutoUpdate.bin"},
                                                              {ManifestFileKind::kPatchRecords, "Data.tmp"},
                                                              {ManifestFileKind::kInstaller, "Halvint.exe"}};
    for (const auto& [kind, name] : fixed) {
      ManifestFile f;
      f.kind = kind;
      f.path = name;
      f.size = static_cast<std::int64_t>(std::strlen(name));
      f.hash = Digest(Text(name));
      manifest.files.push_back(f);
    }
    manifest.neededKeys = {KeyOf(0x00, 0xFF), KeyOf(0x01), KeyOf(0x80)};

    shape.name = kChineseName;
    shape.fromVersion = "2.0";
    shape.toVersion = kChineseVersion;
    shape.files = {{"Maps\\town.map", Text("town2"), Text("town")}, {0, "readme.txt", Bytes()}};
    shape.files.push_back({1, "Zandrel.exe", Text("Zandrel.exe")});
    shape.files.push_back({2, "AutoUpdate.bin", Text("AutoUpdate.bin")});
    shape.files.push_back({3, "Data.tmp", Text("Data.tmp")});
    shape.files.push_back({4, "Halvint.exe", Text("Halvint.exe")});
    shape.keys = {Key(0x00, 0xFF), Key(0x01), Key(0x80)};
  }
  PatchManifest manifest;
  ManifestShape shape;
};

TEST(ManifestBytes, AnEmptyManifestIsItsHeaderThreeEmptyLabelsAndTheCheck) {
  const std::vector<std::uint8_t> bytes = EncodeManifest(PatchManifest());
  ASSERT_EQ(bytes.size(), 43u);
  const Bytes head{'H', 'V', 'P', 'M', 'A', 'N', 'I', 'F',  // 0: magic
                   1, 0, 0, 0,                                // 8: version
                   43, 0, 0, 0,                               // 12: length with the check value
                   0, 0, 0, 0,                                // 16: files
                   0, 0, 0, 0,                                // 20: keys
                   0, 0, 0};                                  // 24, 25, 26: three empty labels
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 27), head);
  EXPECT_EQ(Bytes(bytes.begin() + 27, bytes.end()), Xxh3Of(head)) << "the check value covers all before it";
}

TEST(ManifestBytes, EveryFieldAtItsOffset) {
  Example example;
  const std::vector<std::uint8_t> bytes = EncodeManifest(example.manifest);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), ManifestBytes(example.shape));
  // A few fields read at their offsets, besides the whole: the name's length
  // byte is its 10 bytes of UTF-8 (6 characters), the first entry begins
  // behind the three labels with its kind, its mark and its path's length.
  ASSERT_GT(bytes.size(), 64u);
  EXPECT_EQ(bytes[16], 6);
  EXPECT_EQ(bytes[20], 3);
  EXPECT_EQ(bytes[24], 10);
  EXPECT_EQ(std::string(bytes.begin() + 25, bytes.begin() + 35), kChineseName);
  EXPECT_EQ(bytes[35], 3);
  const std::size_t entry = 35 + 1 + 3 + 1 + 9;
  EXPECT_EQ(bytes[entry], 0);
  EXPECT_EQ(bytes[entry + 1], 1);
  EXPECT_EQ(bytes[entry + 2], 13);
  EXPECT_EQ(bytes[entry + 4], 5);
  EXPECT_EQ(Bytes(bytes.begin() + entry + 28, bytes.begin() + entry + 44), Xxh3Of(Text("town")));
  EXPECT_EQ(std::string(bytes.begin() + entry + 44, bytes.begin() + entry + 57), "Maps\\town.map");
}

TEST(ManifestBytes, DecodeGivesBackWhatWasEncoded) {
  Example example;
  const std::vector<std::uint8_t> bytes = EncodeManifest(example.manifest);
  PatchManifest decoded;
  ManifestFault fault;
  ASSERT_TRUE(DecodeManifest(bytes.data(), bytes.size(), &decoded, &fault)) << fault.what;
  EXPECT_EQ(fault.state, ManifestState::kRead);
  EXPECT_EQ(decoded.name, kChineseName);
  EXPECT_EQ(decoded.fromVersion, "2.0");
  EXPECT_EQ(decoded.toVersion, kChineseVersion);
  ASSERT_EQ(decoded.files.size(), 6u);
  for (std::size_t i = 0; i < decoded.files.size(); ++i) {
    const ManifestFile& got = decoded.files[i];
    const ManifestFile& want = example.manifest.files[i];
    EXPECT_EQ(got.kind, want.kind) << i;
    EXPECT_EQ(got.path, want.path) << i;
    EXPECT_EQ(got.size, want.size) << i;
    EXPECT_EQ(got.hash, want.hash) << i;
    EXPECT_EQ(got.replaces, want.replaces) << i;
    EXPECT_EQ(got.baseHash, want.replaces ? want.baseHash : Xxh3Digest{}) << i;
  }
  ASSERT_EQ(decoded.neededKeys.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::memcmp(decoded.neededKeys[i].bytes, example.manifest.neededKeys[i].bytes, 16), 0) << i;
}

TEST(ManifestLabel, CharactersAreCountedNotBytes) {
  std::string chinese;
  for (int i = 0; i < 32; ++i) chinese += "\xe7\x89\x88";  // 32 characters, 96 bytes
  EXPECT_TRUE(IsManifestLabel(chinese));
  EXPECT_FALSE(IsManifestLabel(chinese + "x"));
  EXPECT_TRUE(IsManifestLabel(std::string(32, 'a')));
  EXPECT_FALSE(IsManifestLabel(std::string(33, 'a')));
  EXPECT_FALSE(IsManifestLabel("\xb2\xb9"));  // code page 936, no UTF-8
  EXPECT_EQ(Utf8Characters(chinese), 32u);
}

// A manifest changed by a twist; the first test it fails, and where.
struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> twist;
  ManifestState state;
  std::size_t offset;
  const char* says;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The example's first file entry begins at 49, its path at 93; the keys
// fill the 48 bytes in front of the check value.
const DamageCase kDamage[] = {
    {"Short", [](Bytes& b) { b.resize(42); }, ManifestState::kDamaged, 0, "shorter than any manifest"},
    // A short file with a wrong magic is refused as short: the length first.
    {"ShortBeforeMagic", [](Bytes& b) { b.resize(20); b[0] = 'X'; }, ManifestState::kDamaged, 0, "shorter"},
    {"Magic", [](Bytes& b) { b[7] = 'G'; }, ManifestState::kDamaged, 0, "magic"},
    // A wrong version is told before a check value that no longer holds.
    {"Version", [](Bytes& b) { b[8] = 2; b[20] = 9; }, ManifestState::kUnknownVersion, 8, "version 2"},
    {"LengthField", [](Bytes& b) { b.push_back(0); ResealManifest(b); }, ManifestState::kDamaged, 12, "length"},
    {"CheckValue", [](Bytes& b) { b[60] ^= 1; }, ManifestState::kDamaged, 0, "check value"},
    {"Kind", [](Bytes& b) { b[49] = 9; ResealManifest(b); }, ManifestState::kDamaged, 49, "kind 9"},
    {"ReplacingMark", [](Bytes& b) { b[49 + 1] = 2; ResealManifest(b); }, ManifestState::kDamaged, 50, "replacing"},
    // The second entry, readme.txt, replaces nothing.
    {"BaseHashWithoutMark", [](Bytes& b) { b[49 + 57 + 28] = 1; ResealManifest(b); }, ManifestState::kDamaged,
     49 + 57 + 28, "replaces none"},
    {"EmptyPath", [](Bytes& b) { b[49 + 2] = 0; ResealManifest(b); }, ManifestState::kDamaged, 51, "empty"},
    {"LabelNoUtf8", [](Bytes& b) { b[25] = 0xFF; ResealManifest(b); }, ManifestState::kDamaged, 24, "UTF-8"},
    {"TooManyFiles", [](Bytes& b) { b[16] = 200; ResealManifest(b); }, ManifestState::kDamaged, 16, "cannot fit"},
    {"KeysOutOfOrder",
     [](Bytes& b) {
       std::swap_ranges(b.end() - 48, b.end() - 32, b.end() - 32);
       ResealManifest(b);
     },
     ManifestState::kDamaged, 0, "not above"},
    {"KeyCount", [](Bytes& b) { b[20] = 2; ResealManifest(b); }, ManifestState::kDamaged, 0, "do not fill"},
};

class ManifestDamage : public testing::TestWithParam<DamageCase> {};
INSTANTIATE_TEST_SUITE_P(Rows, ManifestDamage, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_P(ManifestDamage, IsRefusedAndNamed) {
  const DamageCase& c = GetParam();
  Example example;
  Bytes bytes = ManifestBytes(example.shape);
  ASSERT_EQ(bytes[49], 0) << "the first entry is where the table says";
  c.twist(bytes);
  PatchManifest decoded;
  ManifestFault fault;
  EXPECT_FALSE(DecodeManifest(bytes.data(), bytes.size(), &decoded, &fault));
  EXPECT_EQ(fault.state, c.state);
  if (c.offset != 0) {
    EXPECT_EQ(fault.offset, c.offset);
  }
  EXPECT_NE(fault.what.find(c.says), std::string::npos) << fault.what;
}

}  // namespace
}  // namespace halvint::test

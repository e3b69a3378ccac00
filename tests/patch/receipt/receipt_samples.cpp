#include "patch/receipt/receipt_samples.h"

#include <cstring>

namespace halvint::test::receipt_bytes {

void Put8(Bytes& b, std::uint8_t v) { b.push_back(v); }
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put64(Bytes& b, std::uint64_t v) {
  test::PutU32(b, static_cast<std::uint32_t>(v));
  test::PutU32(b, static_cast<std::uint32_t>(v >> 32));
}
void PutText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
void PutDigestOf(Bytes& b, std::uint8_t fill) { test::PutFill(b, 32, fill); }
void Seal(Bytes& b) {
  test::SetU32(b, 8, static_cast<std::uint32_t>(b.size() + 32));
  Sha256Digest check = Sha256Of(b.data(), b.size());
  b.insert(b.end(), check.begin(), check.end());
}
void Reseal(Bytes& b) {
  b.resize(b.size() - 32);
  Seal(b);
}
Sha256Digest Filled(std::uint8_t fill) {
  Sha256Digest d;
  d.fill(fill);
  return d;
}

Receipt SampleReceipt() {
  Receipt r;
  r.version = 5;
  r.complete = true;
  r.time = 0x0000000165F0A1B2;
  r.patchIdentity = Filled(0x11);
  r.looseFileList = Filled(0x22);
  r.hasArchive = true;
  ArchiveChange& a = r.archive;
  a.lengthBefore = 203;
  for (int i = 0; i < 48; ++i) a.headerBefore[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 12; ++i) a.recordBlockBefore[i] = static_cast<std::uint8_t>(0xC0 + i);
  a.appendOffset = 200;
  a.tailBefore = {0xF1, 0xF2, 0xF3};
  RecordKey k1{}, k2{};
  k1.bytes[0] = 0x01;
  k2.bytes[15] = 0xFE;
  a.keys = {k1, k2};
  a.lengthAfter = 400;
  a.after = Filled(0x33);
  ChangedFile added;
  added.kind = ChangedFileKind::kLooseFile;
  added.action = FileAction::kAdded;
  added.size = 5;
  added.written = Filled(0x44);
  added.path = "New\\a.txt";
  ChangedFile replaced;
  replaced.kind = ChangedFileKind::kFixedCopy;
  replaced.action = FileAction::kReplaced;
  replaced.kept = KeptAs::kHardLink;
  replaced.size = 0x100000000LL;
  replaced.written = Filled(0x55);
  replaced.path = "Zandrel.exe";
  r.files = {added, replaced};
  return r;
}

namespace {

// Everything from the archive section on, the same in both samples.
void PutSections(Bytes& b) {
  test::PutU32(b, 203);         // archive: length before
  for (int i = 0; i < 48; ++i) Put8(b, static_cast<std::uint8_t>(i));
  for (int i = 0; i < 12; ++i) Put8(b, static_cast<std::uint8_t>(0xC0 + i));
  test::PutU32(b, 200);         // appendOffset
  test::PutU32(b, 3);           // tail length
  test::PutBytes(b, {0xF1, 0xF2, 0xF3});
  test::PutU32(b, 2);           // keys
  test::PutBytes(b, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  test::PutBytes(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE});
  test::PutU32(b, 400);         // length after
  PutDigestOf(b, 0x33);
  test::PutU32(b, 2);           // files
  test::PutBytes(b, {0, 0, 0, 0});
  Put64(b, 5);
  PutDigestOf(b, 0x44);
  Put16(b, 9);
  PutText(b, "New\\a.txt");
  test::PutBytes(b, {1, 1, 1, 0});
  Put64(b, 0x100000000ULL);
  PutDigestOf(b, 0x55);
  Put16(b, 11);
  PutText(b, "Zandrel.exe");
}

void PutFront(Bytes& b, const char* magic) {
  PutText(b, magic);
  test::PutU32(b, 0);           // 8: length, sealed below
  test::PutU32(b, 2);           // 12: complete
  Put64(b, 0x0000000165F0A1B2);  // 16: time
  PutDigestOf(b, 0x11);         // 24: Data.tmp
  PutDigestOf(b, 0x22);         // 56: loose-file list
  test::PutU32(b, 1);           // 88: archive section follows
}

}  // namespace

Bytes SampleBytes() {
  Bytes b;
  PutFront(b, "HVRCPT05");
  PutSections(b);               // 92: no labels in version 5
  Seal(b);
  return b;
}

Receipt SampleLabelledReceipt() {
  Receipt r = SampleReceipt();
  r.version = 6;
  r.patch.name = "Autumn";
  r.patch.fromVersion = "2.0";
  r.patch.toVersion = "2.1 \xe7\xa7\x8b";
  return r;
}

Bytes SampleLabelledBytes() {
  Bytes b;
  PutFront(b, "HVRCPT06");
  Put8(b, 6);                   // 92: the name
  PutText(b, "Autumn");
  Put8(b, 3);                   // 99: the version it goes from
  PutText(b, "2.0");
  Put8(b, 7);                   // 103: the version it goes to, 5 characters
  test::PutBytes(b, {'2', '.', '1', ' ', 0xE7, 0xA7, 0x8B});
  PutSections(b);               // 111
  Seal(b);
  return b;
}

}  // namespace halvint::test::receipt_bytes

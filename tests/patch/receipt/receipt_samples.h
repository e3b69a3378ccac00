// A receipt and its bytes written out field by field, and the helpers that
// write and seal receipt bytes, for the tests of the receipt module.
#pragma once

#include <cstdint>

#include "patch/receipt/receipt.h"
#include "support/bytes.h"

namespace halvint::test::receipt_bytes {

void Put8(Bytes& b, std::uint8_t v);
void Put16(Bytes& b, std::uint16_t v);
void Put64(Bytes& b, std::uint64_t v);
void PutText(Bytes& b, const char* text);
void PutDigestOf(Bytes& b, std::uint8_t fill);
// The length at 8 and the check value behind everything, as a writer must set them.
void Seal(Bytes& b);
// Damage to the body is sealed again where the row is about a later test.
void Reseal(Bytes& b);
Sha256Digest Filled(std::uint8_t fill);

// A complete run of version 5, without labels: two keys appended behind a
// three-byte tail, one file added and one replaced with its old contents
// kept by a link.
Receipt SampleReceipt();
// Its bytes, as the format lays them out.
Bytes SampleBytes();
// The same run in the current version, naming its patch "Autumn", from "2.0"
// to "2.1 秋" (UTF-8), and its bytes: the labels at 92, the rest behind them.
Receipt SampleLabelledReceipt();
Bytes SampleLabelledBytes();
// Where the labels of SampleLabelledBytes end and the archive section begins.
constexpr std::size_t kSampleLabelsEnd = 92 + 1 + 6 + 1 + 3 + 1 + 7;

}  // namespace halvint::test::receipt_bytes

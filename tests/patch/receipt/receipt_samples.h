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

// A complete run: two keys appended behind a three-byte tail, one file added
// and one replaced with its old contents kept by a link.
Receipt SampleReceipt();
// Its bytes, as the format lays them out.
Bytes SampleBytes();

}  // namespace halvint::test::receipt_bytes

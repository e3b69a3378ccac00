// Archives whose record block begins inside the 48-byte header, where a
// rewrite of the header's fileInfoOffset (bytes 28 to 31) would change the
// record block header or a record. Every rule of Open holds for them.
#pragma once

#include <cstdint>

#include "support/bytes.h"

namespace halvint::test {

// recordBlockOffset 20: the record block header is bytes 20..31, so the
// header's recordBlockOffset (24) doubles as the block's size and its
// fileInfoOffset (28) as the block's count, 100. The records follow at 32:
// the first (key 01..) with 200 data bytes that hold the file-info block at
// 100, then 99 of one byte each (keys 10.. to 72..). Ends at 3531.
Bytes BlockOverOffsetsArchive();

// recordBlockOffset 4: the block header is bytes 4..15 and the one record's
// header 16..47, its key bytes 20..35 holding both header offsets. The
// record's 8 data bytes end at 56, where the file-info block stands.
Bytes RecordOverOffsetsArchive();

// A record header at the end of b: magic, key (16 bytes of keyByte), 4 opaque
// bytes C0, sizeBound and length equal.
void PutPlainRecordHeader(Bytes& b, std::uint8_t keyByte, std::uint32_t length);
// A file-info block of 20 bytes and the 4 data bytes "INFO" at offset at of b,
// which grows to hold it.
void PutFileInfoAt(Bytes& b, std::size_t at);

}  // namespace halvint::test

// The archive as a receipt holds it: its state before a run, read from the
// file, and the digest of its state after (receipt_format.h says what that
// covers in each version).
#pragma once

#include <cstdint>
#include <string>

#include "patch/receipt/receipt.h"
#include "patch/sha256.h"
#include "platform/file_system.h"

namespace halvint {

struct ArchiveFile;

// The state of an archive as a receipt records it before a run: length,
// header, record block header, where the records end and what lies behind
// them. False when it does not open as a valid archive.
bool ReadArchiveBefore(FileSystem& files, const std::string& archivePath, ArchiveChange* change);
// The same of an archive open already.
bool ReadArchiveBefore(FileSystem& files, const ArchiveFile& archive, ArchiveChange* change);

// The SHA-256 a receipt of this version holds of an archive after a run
// (receipt_format.h), from change's append offset, appended keys and length
// after. False when the bytes it covers cannot be read.
// fileInfoOffset, when not -1, stands in for the header's own: a take-back
// stopped after it pointed the header at a staged copy is told by it.
// recordsEnd, when given, gets the end of the appended records (version 2).
bool DigestArchiveAfter(FileSystem& files, FileHandle archive, const ArchiveChange& change, std::uint8_t version,
                        Sha256Digest* digest, std::int32_t fileInfoOffset = -1, std::int32_t* recordsEnd = nullptr);

}  // namespace halvint

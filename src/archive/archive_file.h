// The game's resource archive, changed in place.
//
//   region             starts at                length
//   ArchiveHeader      0                        48
//   RecordBlockHeader  recordBlockOffset        12
//   records            recordBlockOffset + 12   count x (32 + length), back to back
//   FileInfoHeader     fileInfoOffset           20
//   file-info data     fileInfoOffset + 20      dataSize
//
// ArchiveHeader:     0 magic "ZRK1" 0x5A524B31 (bytes 31 4B 52 5A), 4..23 opaque,
//                    24 recordBlockOffset, 28 fileInfoOffset, 32..47 opaque
// RecordBlockHeader: 0 magic "MD5H" 0x4D443548 (bytes 48 35 44 4D), 4 size, 8 count
// FileInfoHeader:    0 magic "FINF" 0x46494E46 (bytes 46 4E 49 46), 4 dataSize,
//                    8 opaque, 12 sizeBound, 16 a value that must be positive
// All integers little-endian, offsets and sizes signed 32-bit.
//
// A merge, as the patch worker runs it:
//   Open; recordCount = recordBlock.count; PrepareAppend(bytes of the records);
//   AppendRecord for each record; Finalize; Close.
// It keeps the file valid for Open at every instant: the file-info block that
// the header points at is never overwritten, and each switch is one small
// write between flushes. Where a copy of the block has to lie behind the final
// end of the file, a merge trailer goes at the very end, never referenced by
// the format:
//   0 "HVMERGE2"   8 the file's length before the merge
//   12 fileInfoOffset when the copy was made   16 the copy's offset
//   20 the three values before it XORed, every bit inverted
// The merge that finds it, where it belongs to this archive, cuts the file
// back to that length at its end.
//
// Without PrepareAppend, AppendRecord and Finalize write in place at once: a
// stop between the first append and the end of Finalize leaves a file that
// does not open. No program merges that way; it stays as the plain form of
// the format's algorithm, held byte for byte by the tests beside the
// protected form, and as the baseline of what the protection costs
// (bench/merge_benchmark.cpp). A merge that completes leaves the same bytes
// either way.
#pragma once

#include <cstdint>
#include <string>

#include "archive/append_buffer.h"
#include "archive/key_index.h"
#include "archive/record_header.h"
#include "platform/file_system.h"

namespace halvint {

constexpr std::uint32_t kArchiveMagic = 0x5A524B31;
constexpr std::uint32_t kRecordBlockMagic = 0x4D443548;
constexpr std::uint32_t kFileInfoMagic = 0x46494E46;
constexpr std::int32_t kArchiveHeaderSize = 48;
constexpr std::int32_t kRecordBlockHeaderSize = 12;
constexpr std::int32_t kFileInfoHeaderSize = 20;

struct ArchiveHeader {
  std::uint32_t magic;
  std::uint8_t opaque1[20];
  std::int32_t recordBlockOffset;
  std::int32_t fileInfoOffset;
  std::uint8_t opaque2[16];
};

struct RecordBlockHeader {
  std::uint32_t magic;
  std::int32_t size;
  std::int32_t count;
};

struct FileInfoHeader {
  std::uint32_t magic;
  std::int32_t dataSize;
  std::uint8_t opaque[4];
  std::int32_t sizeBound;
  std::int32_t positiveValue;
};

ArchiveHeader DecodeArchiveHeader(const std::uint8_t bytes[kArchiveHeaderSize]);
void EncodeArchiveHeader(const ArchiveHeader& h, std::uint8_t bytes[kArchiveHeaderSize]);
RecordBlockHeader DecodeRecordBlockHeader(const std::uint8_t bytes[kRecordBlockHeaderSize]);
void EncodeRecordBlockHeader(const RecordBlockHeader& h, std::uint8_t bytes[kRecordBlockHeaderSize]);
FileInfoHeader DecodeFileInfoHeader(const std::uint8_t bytes[kFileInfoHeaderSize]);
void EncodeFileInfoHeader(const FileInfoHeader& h, std::uint8_t bytes[kFileInfoHeaderSize]);

// What an open found: the first rule that failed, where, or nothing.
struct ArchiveDiagnosis {
  std::string failure;        // empty when the archive is valid
  std::int32_t recordsRead;   // headers read before the failure
  bool outOfMemory = false;   // the validation could not finish: says nothing of the archive
};

struct ArchiveFile {
  FileHandle handle = kInvalidFileHandle;
  ArchiveHeader header{};
  RecordBlockHeader recordBlock{};
  FileInfoHeader fileInfo{};
  KeyIndex index;
  std::uint8_t* fileInfoData = nullptr;
  std::int32_t fileInfoSize = 0;
  std::int32_t recordCount = 0;
  std::int32_t endOffset = -1;

  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() { Close(); }

  // True when the archive is valid, indexed and positioned at endOffset.
  // opened becomes true once the file itself is open. Never releases anything
  // on failure: the caller calls Close.
  bool Open(const char* path, bool& opened);
  // The same validation on a file opened for reading only, which is never
  // written; diagnosis says which rule failed.
  bool OpenReadOnly(const char* path, bool& opened, ArchiveDiagnosis* diagnosis);
  // Whether the header can be written again without changing the record
  // block or a record: false when the record block begins before byte 32,
  // inside the header's offsets. Such an archive opens but is never written:
  // PrepareAppend, AppendRecord and Finalize fail on it at once.
  bool Rewritable() const;
  // Starts a crash-safe merge of totalBytes of records (headers and data) at
  // endOffset. Before anything is appended the file-info block is copied to
  // where no append will touch it and the header is pointed at the copy; the
  // file is left at endOffset. From here until Finalize the file on disk holds
  // the old records and file-info data, whatever stops the process.
  bool PrepareAppend(std::int32_t totalBytes);
  // Writes a record at endOffset and indexes it; a failure changes no member.
  // In a crash-safe merge the record is gathered with the ones around it and
  // reaches the file in a later write, at the latest in Finalize; a write that
  // fails fails that append or Finalize, and every call after it, and nothing
  // of the merge is committed. In place, the bytes of a failed append stay
  // behind endOffset, where Finalize writes over them.
  bool AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength);
  // Writes the file-info block at endOffset, then the header and record block
  // header. After PrepareAppend: the commit of everything appended so far, in
  // one switch after a flush, then a flush; on a failure the file keeps its old
  // state. In place: the steps done before a failure stay done. The file ends
  // where the merge puts its end, or at its old length, whichever is later.
  bool Finalize();
  // After a crash-safe merge that failed before its commit: puts the file back
  // as it was before PrepareAppend, one step at a time, each leaving a valid
  // archive and none needing new room on the disk: the file-info block
  // written back in its place, the header pointed at it, the record block
  // header as it was, the file cut to its old length. Bytes behind the old
  // file-info block that are no part of the archive may stay overwritten.
  // True when done or when there is nothing to undo; a restore that fails
  // part-way leaves the rest to the next merge's clean-up. Nothing may be
  // appended afterwards.
  bool AbandonMerge();
  // Releases the handle, the file-info data and the index; safe in every state.
  void Close();

  // A merge trailer at the end of the opened archive that belongs to a merge
  // of it cut short; FindMergeTrailer is the way to ask.
  enum class Trailer { kAbsent, kFound, kUnreadable };
  Trailer ReadTrailer(std::int32_t* recordedLength) const;

 private:
  bool Load(ArchiveDiagnosis* diagnosis);
  bool ReadContents(ArchiveDiagnosis* diagnosis);
  void ResetMergeState();
  bool LoadOriginalLength();
  bool WriteAt(std::int64_t offset, const void* bytes, std::int32_t n);
  bool Sync();
  bool DrainAppends();
  bool WriteFileInfoBlock(std::int64_t offset);
  bool WriteFront(std::int32_t fileInfoOffset, const RecordBlockHeader& block, bool withBlock);
  bool PointHeaderAt(std::int32_t fileInfoOffset);
  bool MoveBlockClear(std::int64_t begin, std::int64_t end, std::int64_t preferred);
  bool CutBack();
  bool Commit();
  bool FinalizeSafely();

  // Crash-safe merge state; see PrepareAppend.
  bool merging_ = false;
  std::int32_t liveFileInfoOffset_ = -1;  // where the header on disk points
  std::int64_t plannedEnd_ = -1;          // end of the records PrepareAppend was told of
  std::int64_t originalLength_ = -1;      // the file's length before the merge; -1: not read yet
  bool unflushed_ = false;                // written since the last flush
  AppendBuffer appends_;                  // records appended and not yet written
  bool appendFailed_ = false;             // a gathered write failed: nothing may be committed
  bool committed_ = false;                // the header names the merged records
};

// Whether the file ends with a merge trailer (a merge was cut short after it
// placed a copy behind the file's end); *originalLength gets the length the
// next merge will cut the file back to. Leaves the position anywhere.
// The archive must have opened.
bool FindMergeTrailer(const ArchiveFile& archive, std::int32_t* originalLength);

}  // namespace halvint

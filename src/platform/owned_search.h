// A directory search closed by its owner, on every way out of the scope that
// started it, through the file system it came from.
#pragma once

#include "platform/file_system.h"

namespace halvint {

class OwnedSearch {
 public:
  // Starts the search for pattern; entry gets the first match.
  OwnedSearch(FileSystem& files, const char* pattern, DirectoryEntry* entry)
      : files_(files), search_(files.FindFirst(pattern, entry)) {}
  ~OwnedSearch() { Close(); }
  OwnedSearch(const OwnedSearch&) = delete;
  OwnedSearch& operator=(const OwnedSearch&) = delete;

  bool Open() const { return search_ != kInvalidFindHandle; }
  // The next match into entry; false at the end.
  bool Next(DirectoryEntry* entry) { return files_.FindNext(search_, entry); }
  void Close() {
    if (search_ != kInvalidFindHandle) files_.FindClose(search_);
    search_ = kInvalidFindHandle;
  }

 private:
  FileSystem& files_;
  FindHandle search_;
};

}  // namespace halvint

// Names for copies in the making. A copy first goes to a name of its own
// beside its destination; a crash can leave it there, and the next run must
// know its own leftovers from a file of the game or of the patch, which may
// be called anything. So the name carries a check value over the rest of it.
#pragma once

#include <cstdint>

namespace halvint {

// Letters in a temporary name, without the terminating zero.
constexpr int kTemporaryNameLength = 23;
// The shortest form, for a folder so long that only a short name keeps the
// temporary's path within what the file system's calls accept.
constexpr int kShortestTemporaryNameLength = 11;

// Gives out names of the shape "~hv" + hexadecimal digits + ".tmp": 16 digits
// in the usual form, as few as 4 in a shorter one; distinct within one namer
// and, through a start drawn at random, most likely across runs.
class TemporaryNamer {
 public:
  TemporaryNamer();
  // The next name into out, which holds kTemporaryNameLength + 1 characters.
  void Next(char* out);
  // The next name of the given length, from kShortestTemporaryNameLength to
  // kTemporaryNameLength, into out, which holds length + 1 characters.
  void Next(char* out, int length);

 private:
  std::uint64_t next_;
};

// Whether a file name is one a namer gives out, of any of its lengths: shape
// and check value both.
bool IsTemporaryName(const char* name);

}  // namespace halvint

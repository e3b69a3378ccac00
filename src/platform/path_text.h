// Paths split by character, never by byte. A path is text in the system's
// character set; in code page 936 the second byte of a character can be 0x5C,
// the byte of "\", so a byte search for a separator lands inside a name such
// as 說明禱.txt (禱 = B6 5C). Every search for "\" or "/" and every cut into
// folder and name goes through here.
#pragma once

#include <cstddef>
#include <string>

namespace halvint {

// Bytes taken by the character that starts at `at`: at least 1, 0 at the end.
using CharacterRule = std::size_t (*)(const char* at);

// The rule of the paths the native file system gives and takes: on Windows
// the ANSI code page's (the one the "A" calls use), on Linux UTF-8.
std::size_t NativeCharacterLength(const char* at);
// Code page 936: a lead byte 0x81-0xFE and the byte after it are one character.
std::size_t CodePage936CharacterLength(const char* at);
// UTF-8: a lead byte and the continuation bytes that follow it.
std::size_t Utf8CharacterLength(const char* at);

// The separator the native file system writes: "\" on Windows, "/" on
// Linux, where a backslash is a byte of a name to the kernel.
char NativeSeparator();

// The Windows program holds every path and text in 512 bytes of code page 936:
// at most 511 bytes and the terminator. That is the one rule for the length
// of a game directory, a path built from it and a text that names a path,
// on every build, so that what the dialog takes the tool takes too.
inline constexpr std::size_t kLongestText = 511;
// Buffers for such a path or text as this system spells it. In UTF-8 a
// character of code page 936 takes at most three bytes for its two: 766
// bytes hold any 511 of them.
#ifdef _WIN32
inline constexpr int kTextBufferSize = 512;
#else
inline constexpr int kTextBufferSize = 768;
#endif

// Bytes a text of this system's character set takes in code page 936; a
// character that code page lacks, or a byte that is no character, counts as
// the one "?" it becomes. On Windows the text is in the ANSI code page
// already and this is its length.
std::size_t CodePage936Length(const char* text);
// Whether the path (or text) keeps to kLongestText and fits kTextBufferSize.
bool PathFits(const char* path);

// "\" or "/", both of which the Win32 calls take as separators.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The character after the one at `at` (at itself at the end).
const char* NextCharacter(const char* at, CharacterRule rule = NativeCharacterLength);
// The first separator at or after `from` (a character boundary), or nullptr.
const char* FirstSeparator(const char* from, CharacterRule rule = NativeCharacterLength);
// The last separator of the path, or nullptr.
const char* LastSeparator(const char* path, CharacterRule rule = NativeCharacterLength);
// The last character of the path, or nullptr for an empty one.
const char* LastCharacter(const char* path, CharacterRule rule = NativeCharacterLength);
// Whether the last character is a separator.
bool EndsWithSeparator(const char* path, CharacterRule rule = NativeCharacterLength);
// Length of the folder part: up to and with the last separator; 0 without one.
std::size_t FolderLength(const char* path, CharacterRule rule = NativeCharacterLength);
// The folder without its last separator ("" without one), and the name after it.
std::string FolderOf(const std::string& path, CharacterRule rule = NativeCharacterLength);
std::string NameOf(const std::string& path, CharacterRule rule = NativeCharacterLength);
// The first separator that starts at byte `offset` or later, for cutting a
// long path's head off whole; nullptr when none follows.
const char* SeparatorFrom(const char* path, std::size_t offset, CharacterRule rule = NativeCharacterLength);
// A folder and a name below it, with `separator` between them: by default
// "\", which both file systems take. The folder is taken as it stands, as a
// game directory is: one that ends in a separator gives a doubled one, which
// the file systems accept.
std::string JoinPath(const std::string& folder, const std::string& name, char separator = '\\');
// The same for the wide paths of the Win32 wide calls.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// Every separator character replaced by `separator`.
std::string WithSeparators(const std::string& path, char separator, CharacterRule rule = NativeCharacterLength);
// The ASCII letters A-Z that are characters of their own lower-cased, as
// Windows compares names; the bytes of a double-byte character stay.
std::string FoldAsciiLetters(const std::string& name, CharacterRule rule = NativeCharacterLength);

}  // namespace halvint

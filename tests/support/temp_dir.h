// A temporary folder that is removed with everything in it, and a scope that
// makes a folder the current directory.
#pragma once

#include <string>

namespace halvint::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder's path, with the platform's separator and no trailing separator.
  const std::string& path() const { return path_; }
  // path() joined with a relative path written with '/'.
  std::string Join(const std::string& relative) const;
  bool MakeDir(const std::string& relative) const;
  bool Write(const std::string& relative, const std::string& contents) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path);
  ~CurrentDirectory();

 private:
  std::string previous_;
};

}  // namespace halvint::test

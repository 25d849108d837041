// A fresh folder under the system's temporary folder, removed with its
// content when the test ends.
#pragma once

#include <string>

namespace xan::testing {

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder in framework form (POSIX separators), without a trailing one.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points TMPDIR at a folder while it lives, so a test sees (and removes)
// every temporary folder the code under test makes.
class TScopedTmpdir {
 public:
  explicit TScopedTmpdir(const std::string& folder);
  ~TScopedTmpdir();
  TScopedTmpdir(const TScopedTmpdir&) = delete;
  TScopedTmpdir& operator=(const TScopedTmpdir&) = delete;

 private:
  bool had_value_ = false;
  std::string saved_;
};

// Writes bytes to a file (POSIX path), creating it.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace xan::testing

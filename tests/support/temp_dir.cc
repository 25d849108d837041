// Temporary folders for tests.
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace xan::testing {

TTempDir::TTempDir() {
  // temp_directory_path follows TMPDIR, which TScopedTmpdir sets. mkdtemp replaces the six X in
  // place and creates the folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "xantest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempDir::~TTempDir() {
  // Every call takes this error code, so the destructor never throws; an error can leave files
  // behind.
  std::error_code ignored;
  // Give write permission back everywhere so read-only leftovers go too.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// Remembers whether TMPDIR was set, and its value, so the destructor can restore it or unset it.
TScopedTmpdir::TScopedTmpdir(const std::string& folder) {
  if (const char* saved = std::getenv("TMPDIR")) {
    had_value_ = true;
    saved_ = saved;
  }
  ::setenv("TMPDIR", folder.c_str(), 1);
}

TScopedTmpdir::~TScopedTmpdir() {
  if (had_value_) {
    ::setenv("TMPDIR", saved_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // This one check after the write also catches a file that could not be opened.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // One read of the whole file: reading byte by byte dominates the
  // installer's tests in unoptimised sanitizer builds.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // tellg gives -1 on failure, and the gcount check below catches a short read.
  if (size < 0) throw std::runtime_error("cannot size " + path);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), size);
  if (in.gcount() != size) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace xan::testing

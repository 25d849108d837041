// Replacing a user's file in one step. The new content goes to a temporary
// file beside the target, created exclusively under an unpredictable name
// without following links; committing gives it the target's permissions,
// flushes it to disk, renames it over the target and flushes the folder.
// Whatever happens, the target is either wholly old or wholly new, and a
// link planted beside it can never redirect the write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_file.h"

namespace xan::host {

enum class Durability {
  kDurable,  // on disk before Commit returns (every user's file)
  kLazy,     // left to the system's own flushing (bulk writes flushed once at the end)
};

// Why `target` could not be replaced, as an errno value; 0 when nothing is
// known against it. A missing target is fine; a folder (EISDIR), a
// read-only file (EACCES, as Windows refuses it even to its owner), a file
// another opener holds (EBUSY) or a folder that cannot be written to are not.
[[nodiscard]] int ReplacementProblem(std::string_view target);

class TReplacement {
 public:
  // Checks the target (ReplacementProblem) and creates the temporary file.
  // Throws EPlatformError naming the target.
  explicit TReplacement(std::string_view target, Durability durability = Durability::kDurable);
  // Removes the temporary file unless committed; never throws.
  ~TReplacement();
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;

  // Where the new content is written (positioned at 0, empty).
  THostFile& file() { return file_; }
  const std::string& target() const { return target_; }
  // The temporary file's path (framework form), for writers that must open
  // it by name themselves; only this process knows it.
  std::string temporary_path() const;

  // Permission bits the file ends with; by default the target's own, or
  // the process's default for a new file.
  void SetMode(uint32_t mode);

  // Puts the new content in place. Throws EPlatformError naming the target;
  // the target is then untouched unless the rename itself succeeded.
  void Commit();

 private:
  [[noreturn]] void Fail(const char* action, int error_number) const;

  std::string target_;       // framework form, for messages
  std::string host_target_;  // resolved once
  std::string host_folder_;
  std::string host_temporary_;
  Durability durability_;
  uint32_t mode_ = 0;
  THostFile file_;
  bool committed_ = false;
};

// Replaces `target` with `size` bytes at `data` (TReplacement, then Commit).
void ReplaceFileContent(std::string_view target, const void* data, size_t size,
                        Durability durability = Durability::kDurable);

// A file name no one can guess: `prefix` followed by 12 random letters and digits.
std::string UnpredictableName(std::string_view prefix);

// The permission bits a new file gets in this process (0666 less the umask).
uint32_t DefaultFileMode();

// The folder part of a host path, without its trailing separators ("."
// when there is none).
std::string HostFolderOf(const std::string& host_path);

// Flushes a folder's entries (a rename or a create inside it) to disk.
// False on failure (errno set). `host_folder` is a host path.
[[nodiscard]] bool SyncHostFolder(const std::string& host_folder);

}  // namespace xan::host

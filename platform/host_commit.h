// The file-system steps of an update that changes several files at once
// and must survive a crash at any point: new files made at exact names
// chosen (and written down) beforehand, flushed before they are renamed;
// renames and hard links that leave the folder flush to the caller, who
// flushes each folder once; the free space of a file system; what is at a
// name. Paths are in framework form. None of these follows a link at the
// last component.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/host_file.h"

namespace xan::host {

// What a name holds, without following a link there.
struct TEntryInfo {
  bool exists = false;
  bool is_regular = false;  // a plain file (not a folder, link or device)
  bool is_directory = false;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits
  uint64_t device = 0;
  uint64_t inode = 0;
};
// False (errno set) when the name cannot be examined; a missing name is
// no error (exists = false).
[[nodiscard]] bool EntryInfo(std::string_view path, TEntryInfo& out);
// Whether two entries are one file (hard links of each other).
bool SameFile(const TEntryInfo& a, const TEntryInfo& b);

// Free space for an ordinary user on the file system holding `path`, or
// its nearest existing parent folder.
struct TDiskSpace {
  uint64_t free_bytes = 0;
  uint64_t block_size = 0;
  uint64_t file_system = 0;  // equal for two paths on one file system
};
[[nodiscard]] bool DiskSpaceOf(std::string_view path, TDiskSpace& out);

// Opens a file for reading, refusing a link at its name (ELOOP). Throws
// EPlatformError naming it.
THostFile OpenForReading(std::string_view path);

// A new file at exactly `path`, for writing: fails (EPlatformError naming
// it) when anything, a link included, already has that name. Readable by
// its owner only until FlushFile gives it its mode.
THostFile CreateNewFile(std::string_view path);
// Gives an open file the permission bits `mode` and its last-write time
// (when `modified` is given) and flushes it to disk. Throws EPlatformError.
void FlushFile(THostFile& file, uint32_t mode);
void FlushFile(THostFile& file, uint32_t mode, const struct timespec& modified);
// Starts writing `size` bytes of the file from `offset` to disk without
// waiting, so that a later flush finds them written: long writes then
// overlap the disk's work. A hint: errors show at the flush.
void StartWriteBack(const THostFile& file, uint64_t offset, uint64_t size);
// Flushes a file already on disk (a hard link just made). False on failure.
[[nodiscard]] bool SyncFile(std::string_view path);

// rename(2): replaces whatever `to` names. False on failure (errno set).
[[nodiscard]] bool RenameEntry(std::string_view from, std::string_view to);
// A second name for a file (a hard link). False on failure (errno set):
// EXDEV, EPERM or ENOTSUP where the file system has none.
[[nodiscard]] bool LinkEntry(std::string_view existing, std::string_view new_name);
// unlink(2) of a file or link. False on failure (errno set; ENOENT when missing).
[[nodiscard]] bool RemoveEntry(std::string_view path);
// Creates one folder whose parent exists. False on failure (errno set;
// EEXIST when the name is taken).
[[nodiscard]] bool CreateFolder(std::string_view path);
// Flushes a folder's entries to disk. False on failure (errno set).
[[nodiscard]] bool SyncFolder(std::string_view path);

// The last-write time of a file, for copies that keep it. False when the
// name cannot be examined.
[[nodiscard]] bool ModificationTime(std::string_view path, struct timespec& out);

}  // namespace xan::host

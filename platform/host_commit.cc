// POSIX steps of a crash-safe multi-file update.
#include "platform/host_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"
#include "platform/host_faults.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"

namespace xan::host {
namespace {

using action_texts::kCannotCreateFile;
using action_texts::kCannotWriteFile;

// The host form of a path, without a trailing separator.
std::string HostPathOf(std::string_view path) {
  std::string host_path = ToHostPath(path);
  while (host_path.size() > 1 && host_path.back() == '/') host_path.pop_back();
  return host_path;
}

}  // namespace

bool EntryInfo(std::string_view path, TEntryInfo& out) {
  // Resetting first means that a missing name, or a failure, leaves every field false or zero.
  out = TEntryInfo();
  struct stat info;
  if (::lstat(HostPathOf(path).c_str(), &info) != 0) {
    // ENOENT, or ENOTDIR where a parent is not a folder, means nothing is at the name, so this is
    // success with exists false; other errors return false with lstat's errno.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return false;
  }
  out.exists = true;
  out.is_regular = S_ISREG(info.st_mode);
  out.is_directory = S_ISDIR(info.st_mode);
  out.size = static_cast<uint64_t>(info.st_size);
  // 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the
  // file-type bits.
  out.mode = info.st_mode & 07777;
  out.device = info.st_dev;
  out.inode = info.st_ino;
  return true;
}

bool SameFile(const TEntryInfo& a, const TEntryInfo& b) {
  // Both must exist, or two missing entries with zero device and inode would compare equal.
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool DiskSpaceOf(std::string_view path, TDiskSpace& out) {
  std::string host_path = HostPathOf(path);
  struct statvfs info;
  // For a path not yet made, this climbs to the nearest existing folder: "/data/new/x" tries
  // "/data/new", then "/data". It stops at "/" or "." so that it cannot loop.
  while (::statvfs(host_path.c_str(), &info) != 0) {
    if (errno != ENOENT || host_path == "/" || host_path == ".") return false;
    host_path = HostFolderOf(host_path);
  }
  // f_bavail counts units of f_frsize, the blocks left to unprivileged users; f_bsize is used when
  // f_frsize is zero.
  out.block_size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  out.free_bytes = static_cast<uint64_t>(info.f_bavail) * out.block_size;
  // When faults gives a limit, free_bytes becomes the smaller of the two.
  if (const std::optional<uint64_t> limit = faults::FreeSpaceLimit())
    out.free_bytes = std::min(out.free_bytes, *limit);
  out.file_system = info.f_fsid;
  return true;
}

THostFile OpenForReading(std::string_view path) {
  int fd;
  do {
    // Interrupted opens are retried; O_NOFOLLOW makes a link at the name fail with ELOOP instead
    // of being read through.
    fd = ::open(HostPathOf(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EPlatformError("Impossible d'ouvrir le fichier", std::string(path), errno);
  return THostFile::Adopt(fd, path);
}

THostFile CreateNewFile(std::string_view path) {
  const std::string host_path = HostPathOf(path);
  int fd;
  do {
    // O_CREAT with O_EXCL fails with EEXIST for any existing name, even a dangling link, so
    // nothing already present is ever reused; mode 0600 holds until FlushFile.
    fd = ::open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EPlatformError(kCannotCreateFile, std::string(path), errno);
  return THostFile::Adopt(fd, path);
}

void FlushFile(THostFile& file, uint32_t mode) {
  // The mode is set before the fsync so that the flush carries it along with the data.
  if (::fchmod(file.native_handle(), static_cast<mode_t>(mode & 07777)) != 0) {
    throw EPlatformError(kCannotWriteFile, file.path(), errno);
  }
  int synced;
  do {
    synced = faults::Fsync(file.native_handle());
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) throw EPlatformError(kCannotWriteFile, file.path(), errno);
}

void FlushFile(THostFile& file, uint32_t mode, const struct timespec& modified) {
  // UTIME_OMIT leaves the access time alone. The write time is set before FlushFile so that its
  // fsync covers it.
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (::futimens(file.native_handle(), times) != 0)
    throw EPlatformError(kCannotWriteFile, file.path(), errno);
  FlushFile(file, mode);
}

// Linux sync_file_range; its result is ignored, since errors surface at the later fsync.
void StartWriteBack(const THostFile& file, uint64_t offset, uint64_t size) {
  ::sync_file_range(file.native_handle(), static_cast<off64_t>(offset), static_cast<off64_t>(size),
                    SYNC_FILE_RANGE_WRITE);
}

bool SyncFile(std::string_view path) {
  int fd;
  do {
    // Read-only access is enough to fsync.
    fd = ::open(HostPathOf(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int synced;
  do {
    synced = faults::Fsync(fd);
  } while (synced != 0 && errno == EINTR);
  // errno is saved across close so that a false return still reports fsync's error.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return synced == 0;
}

bool RenameEntry(std::string_view from, std::string_view to) {
  return faults::Rename(HostPathOf(from).c_str(), HostPathOf(to).c_str()) == 0;
}

bool LinkEntry(std::string_view existing, std::string_view new_name) {
  return faults::Link(HostPathOf(existing).c_str(), HostPathOf(new_name).c_str()) == 0;
}

bool RemoveEntry(std::string_view path) { return ::unlink(HostPathOf(path).c_str()) == 0; }

// 0777 is further reduced by the process umask.
bool CreateFolder(std::string_view path) { return faults::Mkdir(HostPathOf(path).c_str(), 0777) == 0; }

bool SyncFolder(std::string_view path) { return SyncHostFolder(HostPathOf(path)); }

bool ModificationTime(std::string_view path, struct timespec& out) {
  struct stat info;
  if (::stat(HostPathOf(path).c_str(), &info) != 0) return false;
  // st_mtim keeps nanoseconds, the form FlushFile takes back to restore the time.
  out = info.st_mtim;
  return true;
}

}  // namespace xan::host

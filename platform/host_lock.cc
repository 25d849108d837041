// Folder locks through flock(2) on a lock file.
#include "platform/host_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/text_encoding.h"

namespace xan::host {

TFolderLock::TFolderLock(TFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_path_(std::move(other.host_path_)) {}

TFolderLock& TFolderLock::operator=(TFolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    host_path_ = std::move(other.host_path_);
  }
  return *this;
}

TFolderLock::~TFolderLock() { Release(); }

bool TFolderLock::TryLock(std::string_view folder, std::string_view lock_file_name, TFolderLock& out) {
  std::string host_path = ToHostPath(folder);
  if (host_path.empty() || host_path.back() != '/') host_path += '/';
  host_path += Cp1252ToUtf8(lock_file_name);
  const std::string shown = FromHostPath(host_path);
  // A holder that releases removes the file; whoever opened it just before
  // then locks a file no longer in the folder and must open it again.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int fd;
    do {
      fd = ::open(host_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      throw EPlatformError("Impossible de cr\xE9"
                           "er le fichier",
                           shown, errno);
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int saved = errno;
      ::close(fd);
      if (saved == EWOULDBLOCK) return false;
      throw EPlatformError("Impossible de verrouiller le fichier", shown, saved);
    }
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::lstat(host_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      out.Release();
      out.fd_ = fd;
      out.host_path_ = std::move(host_path);
      return true;
    }
    ::close(fd);
  }
  throw EPlatformError("Impossible de verrouiller le fichier", shown, EAGAIN);
}

void TFolderLock::Release() {
  if (fd_ < 0) return;
  // Removed while still locked, so no newcomer can lock the old file
  // and believe it holds the folder.
  ::unlink(host_path_.c_str());
  ::close(std::exchange(fd_, -1));
  host_path_.clear();
}

}  // namespace xan::host

// POSIX implementation of THostFile and its share-mode locks.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/errors.h"
#include "platform/host_faults.h"
#include "platform/host_fs.h"

namespace xan::host {
namespace {

// Marker bytes, far past any real content. An opener holds a read lock on
// the markers that describe it; a newcomer tests the markers it conflicts
// with. Open-file-description locks belong to the open, not the process,
// so two opens inside one process see each other too.
constexpr off_t kLockBase = static_cast<off_t>(1) << 62;
// The markers, one byte each: kHasRead and kIsOpen are held by every opener, kHasWrite only by
// read-write openers, kDeniesRead only under kDenyAll, and kDeniesWrite under kDenyWrite or
// kDenyAll.
constexpr off_t kHasRead = kLockBase + 0;
constexpr off_t kHasWrite = kLockBase + 1;
constexpr off_t kDeniesRead = kLockBase + 2;
constexpr off_t kDeniesWrite = kLockBase + 3;
constexpr off_t kIsOpen = kLockBase + 4;

// Asks F_OFD_GETLK whether a write lock on the marker could be taken; since every holder holds a
// read lock, any answer other than F_UNLCK means some other open description holds that marker. A
// failing fcntl counts as not held, so the share rules simply lapse.
bool MarkerHeldByOther(int fd, off_t marker, off_t length = 1) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = marker;
  probe.l_len = length;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;  // no lock support: no rules
  return probe.l_type != F_UNLCK;
}

// Read locks from many openers coexist, so holding a marker never blocks another holder; only a
// tester probing with a write lock sees it. The result is ignored.
void HoldMarker(int fd, off_t marker) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = marker;
  lock.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &lock);  // best effort: a file system without locks has no rules
}

// Only kOpenExisting gets the open message; kOpenAlways and kCreateAlways share the create
// message.
const char* ActionOf(FileDisposition disposition) {
  return disposition == FileDisposition::kOpenExisting ? "Impossible d'ouvrir le fichier"
                                                       : "Impossible de cr\xE9"
                                                         "er le fichier";
}

}  // namespace

// The moved-from file keeps descriptor -1, so its destructor closes nothing.
THostFile::THostFile(THostFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The descriptor already held is closed before the other's is taken; a self-move changes nothing.
THostFile& THostFile::operator=(THostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

THostFile::~THostFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Order matters: refuse folders and read-only targets, open, test the share rules, take the
// markers, and only then truncate, so a refused open never destroys content.
bool THostFile::TryOpen(std::string_view path, FileAccess access, FileShare share,
                        FileDisposition disposition, THostFile& out) {
  const std::string host_path = ToHostPath(path);
  // No O_TRUNC here: kCreateAlways truncates later, once the share rules allow it.
  int flags = O_CLOEXEC | (access == FileAccess::kRead ? O_RDONLY : O_RDWR);
  if (disposition != FileDisposition::kOpenExisting) flags |= O_CREAT;
  struct stat info;
  // When stat fails (a missing file, say) both checks are skipped and open decides.
  if (::stat(host_path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // Windows refuses write access to a read-only file even to its owner
    // (and to root).
    if (access == FileAccess::kReadWrite && (info.st_mode & 0222) == 0) {
      errno = EACCES;
      return false;
    }
  }
  int fd;
  do {
    fd = ::open(host_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;

  const bool wants_write = access == FileAccess::kReadWrite;
  const bool denies_write = share != FileShare::kDenyNone;
  const bool denies_read = share == FileShare::kDenyAll;
  // Every opener reads, so any holder of kDeniesRead blocks. Example: A holds the file for reading
  // with kDenyWrite; B asking for read-write meets A's kDeniesWrite and gets EBUSY, while B
  // reading with kDenyNone succeeds.
  const bool conflict =
      MarkerHeldByOther(fd, kDeniesRead) || (wants_write && MarkerHeldByOther(fd, kDeniesWrite)) ||
      (denies_write && MarkerHeldByOther(fd, kHasWrite)) || (denies_read && MarkerHeldByOther(fd, kHasRead));
  // No markers are held yet, so closing the descriptor is enough; errno is set after the close so
  // the close cannot overwrite it.
  if (conflict) {
    ::close(fd);
    errno = EBUSY;
    return false;
  }
  HoldMarker(fd, kHasRead);
  if (wants_write) HoldMarker(fd, kHasWrite);
  if (denies_read) HoldMarker(fd, kDeniesRead);
  if (denies_write) HoldMarker(fd, kDeniesWrite);
  HoldMarker(fd, kIsOpen);
  // Truncate only once the share rules allowed the open.
  if (disposition == FileDisposition::kCreateAlways && ::ftruncate(fd, 0) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  // Assigning an empty file first closes whatever `out` held before.
  out = THostFile();
  out.fd_ = fd;
  out.path_ = std::string(path);
  return true;
}

THostFile THostFile::Open(std::string_view path, FileAccess access, FileShare share,
                          FileDisposition disposition) {
  THostFile file;
  if (!TryOpen(path, access, share, disposition, file)) {
    throw EPlatformError(ActionOf(disposition), std::string(path), errno);
  }
  return file;
}

// No share checks and no markers: the descriptor is owned as it is.
THostFile THostFile::Adopt(int descriptor, std::string_view path) {
  THostFile file;
  file.fd_ = descriptor;
  file.path_ = std::string(path);
  return file;
}

void THostFile::Fail(const char* action) const { throw EPlatformError(action, path_, errno); }

// Loops until `count` bytes or end of file, retrying EINTR, so a short result means only that the
// file ended.
size_t THostFile::Read(void* buffer, size_t count) {
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t got = ::read(fd_, out + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("Impossible de lire le fichier");
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// The position is taken before reading so ECorruptData names the offset where the short read
// began.
void THostFile::ReadExact(void* buffer, size_t count) {
  const int64_t at = Position();
  if (Read(buffer, count) != count) {
    throw ECorruptData("Fichier \"" + path_ + "\" tronqu\xE9", static_cast<uint64_t>(at));
  }
}

// Each pread asks at offset + done. Example: offset 100, count 10, file of 105 bytes: 5 bytes
// come, the next pread returns 0 and ECorruptData names offset 105.
void THostFile::ReadExactAt(int64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("Impossible de lire le fichier");
    }
    if (got == 0) {
      throw ECorruptData("Fichier \"" + path_ + "\" tronqu\xE9", static_cast<uint64_t>(offset + done));
    }
    done += static_cast<size_t>(got);
  }
}

// Goes through faults::Write so tests can fail or stop any write; partial writes continue from
// where they stopped.
void THostFile::Write(const void* buffer, size_t count) {
  size_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t put = faults::Write(fd_, in + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("Impossible d'\xE9"
           "crire le fichier");
    }
    done += static_cast<size_t>(put);
  }
}

int64_t THostFile::Seek(int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) Fail("Impossible de se d\xE9placer dans le fichier");
  return at;
}

int64_t THostFile::Position() const {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) Fail("Impossible de se d\xE9placer dans le fichier");
  return at;
}

int64_t THostFile::Size() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) Fail("Impossible de lire la taille du fichier");
  return info.st_size;
}

void THostFile::SetSize(int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    Fail("Impossible de changer la taille du fichier");
  }
}

// The descriptor is cleared before close, so a throw or a second Close never closes it again;
// EINTR counts as closed.
void THostFile::Close() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail("Impossible de fermer le fichier");
}

THostFile::TStatus THostFile::Status() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) Fail("Impossible de lire la taille du fichier");
  return {info.st_size, PackDosDateTime(info.st_mtime)};
}

// A fresh read-only description holds no markers, so any lock found on kIsOpen belongs to some
// other opener; a file that cannot be opened counts as not held.
bool THostFile::IsHeldByAnyOpener(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = MarkerHeldByOther(fd, kIsOpen);
  ::close(fd);
  return held;
}

}  // namespace xan::host

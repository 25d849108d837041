// Replacing files through exclusive temporary files and a rename.
#include "platform/host_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/errors.h"
#include "platform/host_faults.h"
#include "platform/host_fs.h"

namespace xan::host {
namespace {

using action_texts::kCannotCreateFile;
using action_texts::kCannotWriteFile;

}  // namespace

// "/a/b/" gives "/a", "/x" gives "/", "name" gives ".", and "/" stays "/"; trailing slashes are
// stripped first.
std::string HostFolderOf(const std::string& host_path) {
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// lstat keeps a link at the target from being followed, and links and other non-regular entries
// pass. The result is an errno value or 0; the folder needs write and search access for the
// temporary file and the rename.
int ProblemOfHostTarget(const std::string& host_target) {
  struct stat info;
  if (::lstat(host_target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISREG(info.st_mode)) {
      if ((info.st_mode & 0222) == 0) return EACCES;
      if (THostFile::IsHeldByAnyOpener(host_target)) return EBUSY;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  const std::string folder = HostFolderOf(host_target);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

}  // namespace

std::string UnpredictableName(std::string_view prefix) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  uint8_t random[12];
  size_t filled = 0;
  while (filled < sizeof random) {
    const ssize_t got = ::getrandom(random + filled, sizeof random - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No entropy source at all: the exclusive create still refuses any
      // file or link already there, so a guessable name only costs a retry.
      const uint64_t ticks =
          static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<uint64_t>(::getpid()) << 32);
      for (size_t i = filled; i < sizeof random; ++i)
        random[i] = static_cast<uint8_t>(ticks >> (8 * (i % 8)));
      break;
    }
    filled += static_cast<size_t>(got);
  }
  std::string name(prefix);
  // Each byte's low 5 bits pick one of 32 characters, so 12 bytes give 12 characters.
  for (const uint8_t byte : random) name.push_back(kAlphabet[byte & 31]);
  return name;
}

uint32_t DefaultFileMode() {
  // The umask can only be read by setting it; read once, while the
  // process has one thread doing file work.
  static const uint32_t mode = [] {
    // umask sets a new mask and returns the old one, so it is put back at once. A mask of 022
    // gives 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<uint32_t>(0666 & ~mask);
  }();
  return mode;
}

// fsync on the folder itself makes a rename in it durable. The errno from the sync is kept across
// close.
bool SyncHostFolder(const std::string& host_folder) {
  int fd;
  do {
    fd = ::open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool synced = faults::Fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

int ReplacementProblem(std::string_view target) { return ProblemOfHostTarget(ToHostPath(target)); }

TReplacement::TReplacement(std::string_view target, Durability durability)
    : target_(target), host_target_(ToHostPath(target)), durability_(durability) {
  while (host_target_.size() > 1 && host_target_.back() == '/') host_target_.pop_back();
  // The temporary file goes in the target's own folder, which keeps the rename inside one file
  // system.
  host_folder_ = HostFolderOf(host_target_);
  if (const int problem = ProblemOfHostTarget(host_target_); problem != 0) Fail(kCannotCreateFile, problem);
  struct stat info;
  // An existing regular file keeps its permissions; anything else gets the default mode. SetMode
  // may change the mode before Commit.
  mode_ = ::lstat(host_target_.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? (info.st_mode & 07777)
                                                                             : DefaultFileMode();
  // A dot name keeps a leftover of a killed run out of ordinary listings.
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = host_folder_ + "/" + UnpredictableName(".~xan");
    int fd;
    do {
      // O_EXCL with O_NOFOLLOW refuses any existing file or link, and mode 0600 holds until Commit
      // sets the final one. Up to 17 names are tried while each one already exists.
      fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      host_temporary_ = candidate;
      file_ = THostFile::Adopt(fd, target_);
      return;
    }
    if (errno != EEXIST || attempt >= 16) Fail(kCannotCreateFile, errno);
  }
}

TReplacement::~TReplacement() {
  // After Commit, the temporary name has been renamed onto the target, so there is nothing to
  // remove.
  if (committed_ || host_temporary_.empty()) return;
  file_ = THostFile();  // closes without reporting
  // Best effort: nothing to report from a destructor, and the name is ours.
  ::unlink(host_temporary_.c_str());
}

std::string TReplacement::temporary_path() const { return FromHostPath(host_temporary_); }

void TReplacement::SetMode(uint32_t mode) { mode_ = mode & 07777; }

void TReplacement::Fail(const char* action, int error_number) const {
  throw EPlatformError(action, target_, error_number);
}

void TReplacement::Commit() {
  const int fd = file_.native_handle();
  // The order matters. The mode is set first so the target never appears with 0600, the sync comes
  // before the rename so the name never points at unflushed content, and the close catches write
  // errors reported late.
  if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) Fail(kCannotWriteFile, errno);
  if (durability_ == Durability::kDurable) {
    int synced;
    do {
      synced = faults::Fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) Fail(kCannotWriteFile, errno);
  }
  try {
    file_.Close();
  } catch (const EPlatformError& error) {
    Fail(kCannotWriteFile, error.error_number());
  }
  if (faults::Rename(host_temporary_.c_str(), host_target_.c_str()) != 0) Fail(kCannotCreateFile, errno);
  // This is set right after the rename, so a failed folder sync below still throws, but the
  // destructor does not unlink a name that now belongs to the target.
  committed_ = true;
  if (durability_ == Durability::kDurable && !SyncHostFolder(host_folder_)) Fail(kCannotWriteFile, errno);
}

void ReplaceFileContent(std::string_view target, const void* data, size_t size, Durability durability) {
  // Throws EPlatformError on failure; the target then stays unchanged unless only the final folder
  // sync failed.
  TReplacement replacement(target, durability);
  replacement.file().Write(data, size);
  replacement.Commit();
}

}  // namespace xan::host

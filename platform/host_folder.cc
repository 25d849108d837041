// Folders held open: relative, link-free creation of folders and files.
#include "platform/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/text_encoding.h"

namespace xan::host {
namespace {

// The messages are Windows-1252 text, split where a hex escape would otherwise swallow the next
// letters.
constexpr const char* kCannotCreateFolder = "Impossible de cr\xE9"
                                            "er le dossier";  // Impossible de créer le dossier
constexpr const char* kCannotCreateFile = "Impossible de cr\xE9"
                                          "er le fichier";
constexpr const char* kCannotWrite = "Impossible d'\xE9"
                                     "crire le fichier";

// Rejecting empty names, "." and "..", both separators and NUL keeps each name a single entry of
// this folder.
bool IsPlainComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

// Converted to Windows-1252 and upper-cased, so host names that differ only in case share one key.
std::string ListingKey(std::string_view host_name) { return UpperCp1252(Utf8ToCp1252(host_name)); }

int OpenAtRetrying(int folder_fd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder_fd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

THostFolder::THostFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

THostFolder::THostFolder(THostFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      listing_(std::move(other.listing_)),
      listing_complete_(other.listing_complete_) {}

THostFolder& THostFolder::operator=(THostFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    listing_ = std::move(other.listing_);
    listing_complete_ = other.listing_complete_;
  }
  return *this;
}

THostFolder::~THostFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Folders are created first, then the path is opened following any links. Trailing separators are
// trimmed from the shown path but one character is kept: "out//" becomes "out" and "/" stays "/".
THostFolder THostFolder::OpenOrCreate(std::string_view path) {
  if (!CreateDirectories(path)) throw EPlatformError(kCannotCreateFolder, std::string(path), errno);
  const std::string host_path = ToHostPath(path);
  const int fd = OpenAtRetrying(AT_FDCWD, host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw EPlatformError("Impossible d'ouvrir le dossier", std::string(path), errno);
  }
  std::string shown(path);
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
  return THostFolder(fd, std::move(shown));
}

THostFolder THostFolder::OpenFound(const std::string& host_path) {
  const int fd = OpenAtRetrying(AT_FDCWD, host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EPlatformError("Impossible d'ouvrir le dossier", FromHostPath(host_path), errno);
  return THostFolder(fd, FromHostPath(host_path));
}

// The file is opened relative to this folder's descriptor and adopted, so no share-mode markers
// are taken.
THostFile THostFolder::OpenFoundFile(const std::string& host_name) const {
  const int fd = OpenAtRetrying(fd_, host_name.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string shown = path_ + "/" + FromHostPath(host_name);
  if (fd < 0) throw EPlatformError("Impossible d'ouvrir le fichier", shown, errno);
  return THostFile::Adopt(fd, shown);
}

void THostFolder::Fail(const char* action, std::string_view name, int error_number) const {
  throw EPlatformError(action, path_ + "/" + std::string(name), error_number);
}

// The listing is read through a separate descriptor on "." because fdopendir takes over its
// descriptor and closedir closes it, which would lose fd_. Entries added earlier by Remember are
// dropped, but they exist on disk and are read again.
std::string THostFolder::FindEntry(const std::string& host_name) {
  if (!listing_complete_) {
    listing_ = std::make_unique<std::unordered_map<std::string, std::string>>();
    const int listing_fd = OpenAtRetrying(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) Fail("Impossible de lire le dossier", "", errno);
    DIR* dir = ::fdopendir(listing_fd);
    if (dir == nullptr) {
      const int saved = errno;
      ::close(listing_fd);
      Fail("Impossible de lire le dossier", "", saved);
    }
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // The first of two names that differ only in case wins, as a lookup
      // by exact name would have found either.
      listing_->try_emplace(ListingKey(name), name);
    }
    ::closedir(dir);
    listing_complete_ = true;
  }
  // Returns the host's own spelling, so a later open uses the exact name on disk.
  const auto found = listing_->find(ListingKey(host_name));
  return found == listing_->end() ? std::string() : found->second;
}

// Adds one name without marking the listing complete, so a later miss still reads the whole
// folder.
void THostFolder::Remember(const std::string& host_name) {
  if (listing_ == nullptr) listing_ = std::make_unique<std::unordered_map<std::string, std::string>>();
  listing_->try_emplace(ListingKey(host_name), host_name);
}

// The name is resolved in any case first; only when nothing matches is a folder made with the
// given spelling. EEXIST from mkdirat means an entry appeared unseen, and the O_DIRECTORY and
// O_NOFOLLOW open then decides whether it is a folder.
THostFolder THostFolder::Child(std::string_view name) {
  if (!IsPlainComponent(name)) Fail(kCannotCreateFolder, name, EINVAL);
  const std::string host_name = Cp1252ToUtf8(name);
  std::string existing = FindEntry(host_name);
  bool created = false;
  if (existing.empty()) {
    if (::mkdirat(fd_, host_name.c_str(), 0777) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      Fail(kCannotCreateFolder, name, errno);
    }
    existing = host_name;
    Remember(host_name);
  }
  // O_NOFOLLOW: a link standing for the folder is refused, never entered.
  const int fd = OpenAtRetrying(fd_, existing.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail("Impossible d'ouvrir le dossier", FromHostPath(existing), errno);
  THostFolder child(fd, path_ + "/" + FromHostPath(existing));
  // A folder just made is empty, so its listing is complete without reading it.
  if (created) {
    child.listing_ = std::make_unique<std::unordered_map<std::string, std::string>>();
    child.listing_complete_ = true;
  }
  return child;
}

// With no entry of that name, the file is created exclusively under its final name and written in
// place; EEXIST here falls through to the temporary-file path.
THostFolder::TNewFile THostFolder::NewFile(std::string_view name, Durability durability) {
  if (!IsPlainComponent(name)) Fail(kCannotCreateFile, name, EINVAL);
  const std::string host_name = Cp1252ToUtf8(name);
  const std::string existing = FindEntry(host_name);
  TNewFile out;
  out.folder_fd_ = fd_;
  out.durability_ = durability;
  const std::string shown = path_ + "/" + std::string(name);
  constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (existing.empty()) {
    const int fd = OpenAtRetrying(fd_, host_name.c_str(), kCreateFlags, 0666);
    if (fd >= 0) {
      Remember(host_name);
      out.written_name_ = out.final_name_ = host_name;
      out.file_ = THostFile::Adopt(fd, shown);
      return out;
    }
    if (errno != EEXIST) Fail(kCannotCreateFile, name, errno);
  }
  // Something of that name is there: keep it until the new content is whole.
  out.final_name_ = existing.empty() ? host_name : existing;
  struct stat info = {};
  // Checked without following links: a folder gives EISDIR and a regular file with no write bit
  // gives EACCES, while a link passes and is later replaced by the rename.
  if (::fstatat(fd_, out.final_name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(info.st_mode)) Fail(kCannotCreateFile, name, EISDIR);
    if (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) Fail(kCannotCreateFile, name, EACCES);
  }
  // Only EEXIST retries with a new name, for 17 attempts at most (attempt 0 to 16); any other
  // error fails at once.
  for (int attempt = 0;; ++attempt) {
    const std::string temporary = UnpredictableName(".~xan");
    const int fd = OpenAtRetrying(fd_, temporary.c_str(), kCreateFlags, 0666);
    if (fd >= 0) {
      // The temporary file takes the mode bits of the regular file it will replace.
      if (S_ISREG(info.st_mode)) ::fchmod(fd, info.st_mode & 07777);  // best effort, as a new file's mode
      out.written_name_ = temporary;
      out.file_ = THostFile::Adopt(fd, shown);
      return out;
    }
    if (errno != EEXIST || attempt >= 16) Fail(kCannotCreateFile, name, errno);
  }
}

void THostFolder::SyncFileSystem() const {
  if (::syncfs(fd_) != 0) Fail(kCannotWrite, "", errno);
}

// The moved-from file counts as committed, so its destructor removes nothing.
THostFolder::TNewFile::TNewFile(TNewFile&& other) noexcept
    : folder_fd_(other.folder_fd_),
      written_name_(std::move(other.written_name_)),
      final_name_(std::move(other.final_name_)),
      durability_(other.durability_),
      file_(std::move(other.file_)),
      committed_(std::exchange(other.committed_, true)) {}

// The file is closed before its name is removed. When written in place, written_name_ is the final
// name, so an uncommitted new file is removed as well.
THostFolder::TNewFile::~TNewFile() {
  if (committed_ || written_name_.empty()) return;
  file_ = THostFile();  // closes without reporting
  // Best effort: nothing to report from a destructor, and the name is ours.
  ::unlinkat(folder_fd_, written_name_.c_str(), 0);
}

// Order: flush the data, close, rename over the final name, then flush the folder so the rename
// itself lasts. committed_ is set before the folder flush, so if that flush throws, the destructor
// cannot remove a file already in place.
void THostFolder::TNewFile::Commit() {
  if (durability_ == Durability::kDurable) {
    int synced;
    do {
      synced = ::fsync(file_.native_handle());
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) throw EPlatformError(kCannotWrite, file_.path(), errno);
  }
  const std::string shown = file_.path();
  file_.Close();
  if (written_name_ != final_name_ &&
      ::renameat(folder_fd_, written_name_.c_str(), folder_fd_, final_name_.c_str()) != 0) {
    throw EPlatformError(kCannotCreateFile, shown, errno);
  }
  committed_ = true;
  if (durability_ == Durability::kDurable && ::fsync(folder_fd_) != 0) {
    throw EPlatformError(kCannotWrite, shown, errno);
  }
}

// Errors are ignored: when weakly_canonical yields nothing, the absolute path is returned.
std::string CanonicalHostPath(std::string_view path) {
  std::error_code ignored;
  std::filesystem::path host = std::filesystem::absolute(ToHostPath(path), ignored);
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(host, ignored);
  return (canonical.empty() ? host : canonical).string();
}

namespace {

// Depth at which a walk stops descending (folder trees are never that deep
// unless something loops).
constexpr int kMaxWalkDepth = 256;

// The walk owns folder_fd through fdopendir. Files are visited while the listing is read;
// sub-folders are gathered and walked afterwards, with this folder's stream closed on every exit,
// thrown ones included.
void WalkFolder(int folder_fd, const std::string& host_folder, int depth,
                const std::function<void(const std::string&, const std::string&)>& visit) {
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(folder_fd);
    throw EPlatformError("Impossible de lire le dossier", FromHostPath(host_folder), saved);
  }
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Links are followed only to learn whether they are files: a link to a folder has d_type
    // DT_LNK and is skipped, and a DT_UNKNOWN folder becomes DT_DIR. An entry whose fstatat fails
    // is skipped.
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      // The entry's kind, following a link only to learn whether it is a file.
      struct stat info;
      const int flags = type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
      if (::fstatat(::dirfd(dir), name, &info, flags) != 0) continue;  // dangling link
      if (S_ISREG(info.st_mode)) {
        type = DT_REG;
      } else if (S_ISDIR(info.st_mode) && entry->d_type == DT_UNKNOWN) {
        type = DT_DIR;
      } else {
        continue;
      }
    }
    if (type == DT_REG) visit(host_folder, name);
    if (type == DT_DIR) folders.emplace_back(name);
  }
  const int fd = ::dirfd(dir);
  for (const std::string& name : folders) {
    // At depth 256, files are still visited but their sub-folders are not entered.
    if (depth >= kMaxWalkDepth) break;
    const int child = OpenAtRetrying(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      const int saved = errno;
      ::closedir(dir);
      throw EPlatformError("Impossible d'ouvrir le dossier", FromHostPath(host_folder + "/" + name), saved);
    }
    try {
      WalkFolder(child, host_folder + "/" + name, depth + 1, visit);
    } catch (...) {
      ::closedir(dir);
      throw;
    }
  }
  ::closedir(dir);
}

}  // namespace

// stat follows links, so a host_path that is a link to a file or folder is used. A single file is
// split at its last slash: "/a/b" gives ("/a", "b"), "/b" gives ("/", "b") and "b" gives (".",
// "b").
bool ForEachFileBelow(
    const std::string& host_path,
    const std::function<void(const std::string& host_folder, const std::string& host_name)>& visit) {
  struct stat info;
  if (::stat(host_path.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) {
    const size_t slash = host_path.rfind('/');
    visit(slash == std::string::npos ? std::string(".") : host_path.substr(0, slash == 0 ? 1 : slash),
          slash == std::string::npos ? host_path : host_path.substr(slash + 1));
    return true;
  }
  if (!S_ISDIR(info.st_mode)) return false;
  const int fd = OpenAtRetrying(AT_FDCWD, host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EPlatformError("Impossible d'ouvrir le dossier", FromHostPath(host_path), errno);
  std::string folder = host_path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  WalkFolder(fd, folder, 0, visit);
  return true;
}

}  // namespace xan::host

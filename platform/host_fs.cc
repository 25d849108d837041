// POSIX implementation of the framework's file-system view.
#include "platform/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/errors.h"
#include "platform/host_faults.h"
#include "platform/host_file.h"
#include "platform/host_replace.h"
#include "platform/text_encoding.h"

namespace xan::host {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Empty components are dropped: "\a//b\" gives {"a", "b"}. A leading or trailing separator
// therefore leaves no trace here, and SplitHostPath records both itself; "." and ".." stay as
// components.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Or-ing with 0x20 lowercases an ASCII letter and leaves a lowercase one as it is. With WINEPREFIX
// unset or empty and HOME=/home/u, 'C' gives "/home/u/.wine/dosdevices/c:".
std::string DriveRoot(char letter) {
  const char lower = static_cast<char>(letter | 0x20);
  std::string prefix;
  if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
    prefix = wine;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    prefix = std::string(home) + "/.wine";
  } else {
    prefix = "/.wine";
  }
  return prefix + "/dosdevices/" + lower + ":";
}

// This uses lstat, not stat, so a dangling symbolic link counts as existing and the
// case-insensitive search never replaces a name that is present as a link.
bool HostExists(const std::string& host_path) {
  struct stat info;
  return ::lstat(host_path.c_str(), &info) == 0;
}

// Finds the entry of `folder` whose name equals `wanted` ignoring case.
bool FindCaseless(const std::string& folder, const std::string& wanted_cp1252, std::string& found_utf8) {
  // An empty folder means the current one. Both sides are upper-cased in Windows-1252 and the
  // lengths are compared first. When several names differ only by case, the first in readdir's
  // order wins, and its name is returned as stored on disk.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  const std::string wanted = UpperCp1252(wanted_cp1252);
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = Utf8ToCp1252(entry->d_name);
    if (name.size() == wanted.size() && UpperCp1252(name) == wanted) {
      found_utf8 = entry->d_name;
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

uint32_t DosTimeOf(const struct stat& info) { return PackDosDateTime(info.st_mtime); }

// base + components, each component that does not exist as written
// replaced by the entry of its folder equal to it ignoring case, up to the
// first that matches nothing (it and the rest stay as asked).
std::string ResolveCaseless(const std::string& base, const std::vector<std::string>& components) {
  // Once a component matches nothing, the later ones are appended as written with no further look
  // at the disk. Example: base "/d" and {"Foo", "x.TXT"}, with only "/d/foo/x.txt" on disk;
  // "/d/Foo" becomes "/d/foo", then "/d/foo/x.TXT" becomes "/d/foo/x.txt".
  bool resolving = true;
  std::string result = base;
  for (const std::string& component : components) {
    // No separator is added after an empty base (a relative path) or after one that already ends
    // in '/', such as "/".
    if (!result.empty() && result.back() != '/') result.push_back('/');
    const std::string folder = result;
    std::string candidate = folder + component;
    if (resolving && component != "." && component != ".." && !HostExists(candidate)) {
      std::string found;
      if (FindCaseless(folder, Utf8ToCp1252(component), found)) {
        candidate = folder + found;
      } else {
        resolving = false;  // the rest does not exist: keep it as asked
      }
    }
    result = candidate;
  }
  return result;
}

// A path as the host writes it before any look at the disk: the drive
// mapped, the components as written, and their join.
struct THostPathParts {
  std::string base;
  std::vector<std::string> components;
  std::string direct;
  bool trailing_separator = false;
};

// The text is converted to UTF-8 first so the components compare with names on disk. "\Data\a.txt"
// gives base "/", {"Data", "a.txt"} and direct "/Data/a.txt". "sub\" gives an empty base, {"sub"},
// direct "sub" and a trailing separator.
THostPathParts SplitHostPath(std::string_view path) {
  const std::string text = Cp1252ToUtf8(path);
  THostPathParts parts;
  std::string_view rest = text;
  // A letter and ':' map to the drive folder with or without a separator after them, so "C:x" and
  // "C:\x" both give the drive root plus "x".
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    parts.base = DriveRoot(rest[0]);
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    parts.base = "/";
  }
  parts.components = SplitComponents(rest);
  parts.direct = parts.base;
  for (const std::string& component : parts.components) {
    if (!parts.direct.empty() && parts.direct.back() != '/') parts.direct.push_back('/');
    parts.direct += component;
  }
  parts.trailing_separator = !text.empty() && IsSeparator(text.back());
  return parts;
}

// Only an empty path yields an empty result here. With the separator kept, "sub\" ends as "sub/",
// which the host refuses for anything but a folder.
std::string Finished(const THostPathParts& parts, std::string result) {
  if (result.empty()) result = ".";
  // Keep a trailing separator: it tells a folder was meant.
  if (parts.trailing_separator && result.back() != '/') result.push_back('/');
  return result;
}

// The resolution of a path that does not exist as written. When its folder
// exists as written, so does every folder above it, which the walk would
// take as written: only the last component is looked for.
std::string ResolveMissing(const THostPathParts& parts) {
  // For "/D/x/y.TXT" the parent "/D/x" is built as written. If it exists, only "y.TXT" is searched
  // for in it; otherwise the whole walk runs from the base.
  if (parts.components.size() >= 2) {
    std::string folder = parts.base;
    for (size_t i = 0; i + 1 < parts.components.size(); ++i) {
      if (!folder.empty() && folder.back() != '/') folder.push_back('/');
      folder += parts.components[i];
    }
    if (HostExists(folder)) return ResolveCaseless(folder, {parts.components.back()});
  }
  return ResolveCaseless(parts.base, parts.components);
}

std::string ResolvedHostPath(const THostPathParts& parts) {
  // A path that exists as written is its own answer: one look at the disk
  // instead of one per component.
  if (!parts.components.empty() && !HostExists(parts.direct)) return Finished(parts, ResolveMissing(parts));
  return Finished(parts, parts.direct);
}

// stat follows links, unlike HostExists, so a link answers for its target. Resolution runs only
// when the path fails as written, and its stat is skipped when it yields the same string, that is
// when no component changed case.
bool StatPath(std::string_view path, struct stat& info) {
  const THostPathParts parts = SplitHostPath(path);
  // What stat finds as written, the resolution would answer unchanged.
  const std::string direct = Finished(parts, parts.direct);
  if (::stat(direct.c_str(), &info) == 0) return true;
  if (parts.components.empty()) return false;
  const std::string resolved = Finished(parts, ResolveMissing(parts));
  return resolved != direct && ::stat(resolved.c_str(), &info) == 0;
}

}  // namespace

std::string ToHostPath(std::string_view path) { return ResolvedHostPath(SplitHostPath(path)); }

// Only the encoding changes: separators stay '/', and no drive folder is mapped back to a letter.
std::string FromHostPath(std::string_view host_path) { return Utf8ToCp1252(host_path); }

bool FileExists(std::string_view path) {
  struct stat info;
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat info;
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool IsReadOnly(std::string_view path) {
  struct stat info;
  // All three write bits (owner, group, others) must be clear; a single set bit makes the file
  // writable.
  return StatPath(path, info) && (info.st_mode & 0222) == 0;
}

bool SetReadOnly(std::string_view path, bool read_only) {
  const std::string host_path = ToHostPath(path);
  struct stat info;
  if (::stat(host_path.c_str(), &info) != 0) return false;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  // Setting read-only turns 0664 into 0444; clearing it turns 0444 only into 0644.
  mode_t mode = info.st_mode & 07777;
  mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return ::chmod(host_path.c_str(), mode) == 0;
}

bool DeleteFile(std::string_view path) {
  const std::string host_path = ToHostPath(path);
  struct stat info;
  // Because of lstat, a symbolic link is deleted itself rather than its target, and its own mode
  // bits are not checked for read-only. Each refusal sets errno so that ErrorText can name the
  // reason.
  if (::lstat(host_path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISLNK(info.st_mode) && (info.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  if (S_ISREG(info.st_mode) && THostFile::IsHeldByAnyOpener(host_path)) {
    errno = EBUSY;
    return false;
  }
  return ::unlink(host_path.c_str()) == 0;
}

// stat follows links, so a link's target content is copied. The existence check uses lstat, so
// even a dangling link at the target fails with EEXIST.
bool CopyFile(std::string_view source, std::string_view target, bool fail_if_exists) {
  const std::string host_source = ToHostPath(source);
  struct stat source_info;
  if (::stat(host_source.c_str(), &source_info) != 0) return false;
  if (S_ISDIR(source_info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (fail_if_exists && HostExists(ToHostPath(target))) {
    errno = EEXIST;
    return false;
  }
  int in;
  do {
    in = ::open(host_source.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return false;
  int error_number = 0;
  try {
    // The copy replaces the target in one step: a failed copy leaves the
    // old target as it was.
    TReplacement replacement(target);
    replacement.SetMode(source_info.st_mode & 07777);
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (;;) {
      // Reads interrupted by a signal are retried. Any other error stops the loop with its errno
      // kept, and 0 bytes ends the copy. Write throws EPlatformError, which is caught below.
      const ssize_t got = ::read(in, buffer.get(), 1 << 16);
      if (got < 0) {
        if (errno == EINTR) continue;
        error_number = errno;
        break;
      }
      if (got == 0) break;
      replacement.file().Write(buffer.get(), static_cast<size_t>(got));
    }
    if (error_number == 0) {
      // The times are set on the temporary file before the rename, so the new target carries the
      // source's access and modification times.
      const struct timespec times[2] = {source_info.st_atim, source_info.st_mtim};
      if (::futimens(replacement.file().native_handle(), times) != 0) error_number = errno;
    }
    // Without Commit, the replacement's destructor removes its temporary file and the target stays
    // untouched.
    if (error_number == 0) replacement.Commit();
  } catch (const EPlatformError& error) {
    // An exception without an errno still reports EIO, so this path never returns false with errno
    // 0.
    error_number = error.error_number() != 0 ? error.error_number() : EIO;
  }
  ::close(in);
  errno = error_number;
  return error_number == 0;
}

bool CreateDirectories(std::string_view path) {
  const std::string host_path = ToHostPath(path);
  struct stat info;
  if (::stat(host_path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  // Walk down from the root creating what is missing. A drive's root (the
  // Wine drive folder) must exist already.
  std::string built;
  size_t start = 0;
  // The drive folder must exist already, and the walk starts at its end so it is never created.
  // For "C:\a\b", the loop creates ".../c:/a" and then ".../c:/a/b".
  if (path.size() >= 2 && path[1] == ':') {
    const std::string root = DriveRoot(path[0]);
    if (::stat(root.c_str(), &info) != 0) return false;
    built = root;
    start = root.size();
  } else if (!host_path.empty() && host_path[0] == '/') {
    built = "";
  }
  size_t pos = start;
  while (pos <= host_path.size()) {
    size_t next = host_path.find('/', pos);
    if (next == std::string::npos) next = host_path.size();
    if (next > pos) {
      built = host_path.substr(0, next);
      // EEXIST is accepted for prefixes already present; the final stat then catches a non-folder.
      // The 0777 mode is reduced by the umask.
      if (faults::Mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  return ::stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveDirectory(std::string_view path) {
  const std::string host_path = ToHostPath(path);
  return ::rmdir(host_path.c_str()) == 0;
}

std::vector<DirEntry> ListDirectory(std::string_view path) {
  std::vector<DirEntry> entries;
  const std::string host_path = ToHostPath(path);
  DIR* dir = ::opendir(host_path.empty() ? "." : host_path.c_str());
  if (dir == nullptr) return entries;
  // The prefix gives each joined name exactly one separator. An empty host path lists the current
  // folder with bare names.
  const std::string prefix = host_path.empty() || host_path.back() == '/' ? host_path : host_path + "/";
  while (dirent* raw = ::readdir(dir)) {
    if (std::strcmp(raw->d_name, ".") == 0 || std::strcmp(raw->d_name, "..") == 0) continue;
    struct stat info;
    if (::stat((prefix + raw->d_name).c_str(), &info) != 0) continue;  // dangling link
    DirEntry entry;
    entry.name = Utf8ToCp1252(raw->d_name);
    // stat follows links, so a link to a folder is listed as a folder with its target's size and
    // time.
    entry.is_directory = S_ISDIR(info.st_mode);
    entry.read_only = (info.st_mode & 0222) == 0;
    entry.size = info.st_size;
    entry.dos_time = DosTimeOf(info);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

int32_t FileAge(std::string_view path) {
  struct stat info;
  if (!StatPath(path, info) || S_ISDIR(info.st_mode)) return -1;
  return static_cast<int32_t>(DosTimeOf(info));
}

// The date goes in the high 16 bits (years since 1980, month, day) and the time in the low 16
// (hour, minute, seconds halved). 13:45:31 packs as (13 << 11) | (45 << 5) | 15 = 28079, and it
// unpacks as 13:45:30.
uint32_t PackDosDateTime(std::time_t when) {
  struct tm local;
  if (::localtime_r(&when, &local) == nullptr) return 0;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) | static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                        (static_cast<uint32_t>(local.tm_min) << 5) | static_cast<uint32_t>(local.tm_sec / 2);
  return (date << 16) | time;
}

// This reverses PackDosDateTime: tm_year counts from 1900, hence the + 80, and tm_mon counts from
// 0. tm_isdst = -1 lets mktime decide whether daylight saving applies.
std::time_t UnpackDosDateTime(uint32_t packed) {
  struct tm local = {};
  local.tm_year = static_cast<int>((packed >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((packed >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((packed >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((packed >> 11) & 0x1F);
  local.tm_min = static_cast<int>((packed >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(packed & 0x1F) * 2;
  local.tm_isdst = -1;
  return ::mktime(&local);
}

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  // The buffer doubles for as long as getcwd reports ERANGE; any other failure gives ".".
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return FromHostPath(buffer);
}

bool SetCurrentDirectory(std::string_view path) {
  const std::string host_path = ToHostPath(path);
  return ::chdir(host_path.c_str()) == 0;
}

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  // readlink writes no terminator and returns the length, and one byte is kept spare. Any failure
  // gives an empty string.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  buffer.resize(static_cast<size_t>(length));
  return FromHostPath(buffer);
}

std::string UserName() {
  struct passwd entry;
  struct passwd* result = nullptr;
  char buffer[1024];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_name != nullptr) {
    return Utf8ToCp1252(result->pw_name);
  }
  if (const char* user = std::getenv("USER"); user != nullptr) return Utf8ToCp1252(user);
  return {};
}

std::string ErrorText(int error_number) {
  switch (error_number) {
    case ENOENT: return "fichier ou dossier introuvable";
    case EACCES:
    case EPERM: return "acc\xE8s refus\xE9";  // accès refusé
    case ENOSPC: return "espace disque insuffisant";
    case EDQUOT: return "quota disque d\xE9pass\xE9";  // quota disque dépassé
    case EBUSY: return "le fichier est utilis\xE9 par un autre programme";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un \xE9l\xE9ment du chemin n'est pas un dossier";
    case EROFS: return "le support est en lecture seule";
    case EEXIST: return "le fichier existe d\xE9j\xE0";  // existe déjà
    case EIO:
      return "erreur d'entr\xE9"
             "e/sortie";  // entrée/sortie
    case ENAMETOOLONG: return "nom trop long";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case EFBIG: return "fichier trop grand";
    case ELOOP: return "c'est un lien symbolique";
    default: return Utf8ToCp1252(std::strerror(error_number));
  }
}

}  // namespace xan::host

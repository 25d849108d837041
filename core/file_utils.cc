// File and path helpers.
//
// NormalizePath: a path without any ".\" comes back unchanged. A path that
// starts with ".\" or "..\" is first made absolute with the current folder.
// Then the folder names are rebuilt: a ".." drops the last name kept (and
// is dropped itself when none is left), "." stays, so C:\a\..\..\b.txt
// gives C:\\b.txt: the extra ".." vanishes and the empty folder list leaves
// both separators, as the framework always did.
#include "core/file_utils.h"

#include <algorithm>
#include <regex>

#include "core/new_string_list.h"
#include "platform/host_file.h"
#include "platform/host_fs.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Scans from the end and answers the index of the last separator, or npos when there is none; for
// "C:\a\b.txt" that is 4.
size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// Every separator closes a part, so n separators give n + 1 parts, empty ones included: a doubled
// separator gives an empty name between them, a trailing one gives a trailing empty part, and
// empty text gives one empty part.
std::vector<std::string> SplitOnSeparators(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (IsPathSeparator(c)) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

// Sets *first only when a '.' is directly followed by a separator; for ".\x" it is 0 and for
// "..\x" it is 1, which is the test NormalizePath uses to decide whether the path is relative.
bool ContainsDotSeparator(std::string_view path, size_t* first) {
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == '.' && IsPathSeparator(path[i + 1])) {
      *first = i;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {
// A function-local static, so it is built on first use; empty means no override is set.
std::string& ExeFolderOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

// Either source gets a "\" appended unconditionally, so the answer always ends in a separator.
std::string ExeFolderPath() {
  if (!ExeFolderOverride().empty()) return ExeFolderOverride() + "\\";
  return FolderPart(host::ExecutablePath()) + "\\";
}

void SetExeFolderPathOverride(std::string_view folder) { ExeFolderOverride() = std::string(folder); }

// Answers -1 when the file cannot be opened. Only the low 32 bits of the size are kept and read as
// signed, so a file of 0xC0000000 bytes comes back negative and one of 4 GiB + 5 bytes comes back
// as 5.
int32_t GetFileSizeByName(std::string_view path) {
  host::THostFile file;
  if (!host::THostFile::TryOpen(path, host::FileAccess::kRead, host::FileShare::kDenyWrite,
                                host::FileDisposition::kOpenExisting, file)) {
    return -1;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(file.Size() & 0xFFFFFFFF));
}

bool IsReadOnly(std::string_view path) { return host::IsReadOnly(path); }

// Acts only on a file that exists and is read-only; a failure to clear the flag is ignored.
void ClearReadOnly(std::string_view path) {
  if (host::FileExists(path) && host::IsReadOnly(path)) {
    if (!host::SetReadOnly(path, false)) {
      // Swallowed: the delete that usually follows reports nothing either.
    }
  }
}

// The read-only flag is cleared first so that the delete is not refused for it; a failed delete is
// ignored.
void DeleteFileForce(std::string_view path) {
  ClearReadOnly(path);
  if (!host::DeleteFile(path)) {
    // A missing or locked file is no error here.
  }
}

// Answers true whatever happened, including when the file does not exist.
bool ClearReadOnlyIfExists(std::string_view path) {
  ClearReadOnly(path);
  return true;
}

// "C:\x" gives "C:". For a UNC path the scan starts after the leading pair and stops at the second
// separator, so "\\srv\share\x" gives "\\srv\share", while "\\srv\share" with no more separators
// is answered whole; any other path gives an empty string.
std::string DrivePart(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // UNC: \\server\share
    size_t at = 2;
    int parts = 0;
    while (at < path.size()) {
      if (IsPathSeparator(path[at]) && ++parts == 2) break;
      ++at;
    }
    return std::string(path.substr(0, at));
  }
  return {};
}

// The name starts after the last separator or colon, so "C:x.txt" gives "x.txt"; a longer name is
// cut to 260 bytes.
std::string FileNamePart(std::string_view path) {
  size_t start = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1]) || path[i - 1] == ':') {
      start = i;
      break;
    }
  }
  std::string name(path.substr(start));
  if (name.size() > 260) name.resize(260);
  return name;
}

// Splits on '\', '/' or ':' itself. "C:\a\b.txt" gives "C:\a", "C:\b.txt" gives "C:\", "\b" gives
// "\", "C:b" gives "C:" and "b" gives an empty string.
std::string FolderPart(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {};
  if (path[cut] == ':') return std::string(path.substr(0, cut + 1));
  // Keep the separator of a root ("C:\", "\").
  if (cut == 0 || (cut == 2 && path[1] == ':')) return std::string(path.substr(0, cut + 1));
  return std::string(path.substr(0, cut));
}

// The extension runs from the last dot of the name and keeps the dot, so "a.tar.gz" gives ".gz"; a
// dot in a folder name is never used because only the name is searched.
std::string ExtensionPart(std::string_view path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A "\" is added between folder and stem only when the folder does not already end in a separator
// or colon, so "C:\a\b.txt" gives "C:\a\b" and "C:\b.txt" gives "C:\b".
std::string PathWithoutExtension(std::string_view path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  const std::string folder = FolderPart(path);
  if (folder.empty()) return name;
  if (IsPathSeparator(folder.back()) || folder.back() == ':') return folder + name;
  return folder + "\\" + name;
}

// Trace "C:\a\b\c.txt": the name is "c.txt" and the folder text "C:\a\b"; the drive becomes "C:\",
// the rest "\a\b" loses its leading separator and gives the folders "a" and "b". "\a\b.txt" gets
// the drive "\", and "\\srv\share\x.txt" gets "\\srv\share\" with no folders.
TSplitPath SplitPathIntoFoldersVector(std::string_view full_name, bool with_extension) {
  TSplitPath split;
  const size_t last = LastSeparator(full_name);
  std::string_view folder_text;
  std::string_view name_text = full_name;
  if (last != std::string_view::npos) {
    folder_text = full_name.substr(0, last);
    name_text = full_name.substr(last + 1);
  } else if (full_name.size() >= 2 && full_name[1] == ':') {
    folder_text = full_name.substr(0, 2);
    name_text = full_name.substr(2);
  }
  split.file_name = std::string(name_text);
  if (!with_extension) {
    const size_t dot = split.file_name.rfind('.');
    if (dot != std::string::npos) split.file_name.resize(dot);
  }
  const std::string drive = DrivePart(full_name);
  std::string_view rest = folder_text;
  if (!drive.empty()) {
    split.drive = drive + "\\";
    // The clamp covers "C:x", where the folder text is only "C:" and becomes empty.
    rest.remove_prefix(std::min(drive.size(), rest.size()));
  } else if (!rest.empty() && IsPathSeparator(rest[0])) {
    split.drive = std::string(1, rest[0]);  // rooted without a drive: keep the root
  } else if (last == 0) {
    // Handles "\b.txt", whose folder text is empty, so the root separator would otherwise be lost.
    split.drive = std::string(1, full_name[0]);
  }
  if (!rest.empty() && IsPathSeparator(rest[0])) rest.remove_prefix(1);
  if (!rest.empty()) split.folders = SplitOnSeparators(rest);
  return split;
}

// The appended separator makes the last name read as a folder, so "C:\a\b" gives the folders "a"
// and "b"; an empty folder becomes "\" and yields the drive "\".
TSplitPath SplitFolderIntoFoldersVector(std::string_view folder) {
  std::string with_separator(folder);
  if (with_separator.empty() || !IsPathSeparator(with_separator.back())) with_separator += "\\";
  TSplitPath split = SplitPathIntoFoldersVector(with_separator);
  split.file_name.clear();
  return split;
}

// Trace "..\y.txt" with the current folder "D:\w\v": it becomes "D:\w\v\..\y.txt", the folders w,
// v and ".." are kept as w, and the result is "D:\w\y.txt". Every separator in a rebuilt path
// comes out as "\".
std::string NormalizePath(std::string_view path) {
  size_t first = 0;
  if (!ContainsDotSeparator(path, &first)) return std::string(path);
  std::string absolute(path);
  if (first <= 1) absolute = host::CurrentDirectory() + "\\" + absolute;
  const TSplitPath split = SplitPathIntoFoldersVector(absolute);
  std::vector<std::string> kept;
  for (const std::string& name : split.folders) {
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(name);
    }
  }
  std::string result = split.drive;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += "\\";
    result += kept[i];
  }
  return result + "\\" + split.file_name;
}

// "C:\a\b" gives "C:\a\", always with a trailing separator; a root with no folder names gives an
// empty string.
std::string ParentFolder(std::string_view folder) {
  const TSplitPath split = SplitFolderIntoFoldersVector(folder);
  if (split.folders.empty()) return {};
  std::string parent = split.drive;
  for (size_t i = 0; i + 1 < split.folders.size(); ++i) parent += split.folders[i] + "\\";
  return parent;
}

int32_t FileDosDateTime(std::string_view path) { return host::FileAge(path); }

// Only the folder part is examined, so the file name never counts. Names are compared caselessly,
// and the answer is false as soon as a second "ZZGEN" is met, as in "C:\zzgen\x\ZZGEN\f".
bool HasAtMostOneGeneratedFolder(std::string_view path) {
  const std::vector<std::string> names = SplitFolderIntoFoldersVector(FolderPart(path)).folders;
  int seen = 0;
  for (size_t i = names.size(); i > 0; --i) {
    if (CompareTextCaseless(names[i - 1], "ZZGEN") == 0 && ++seen == 2) return false;
  }
  return true;
}

std::string WildcardToRegex(std::string_view mask) {
  // "*" becomes the class below; "?" one character of that class, as in a
  // Windows mask. Every other character the regular expression grammar
  // gives a meaning to is escaped, so a name holding "[", "+" or "{" is
  // matched as written rather than rejected as a malformed expression.
  static constexpr std::string_view kAnyNameCharacter = "[^/:\\*\\?\\\"<>|]";
  // The mask is uppercased before it is translated, so the names matched against it must be
  // uppercased too, as SearchFilesByMask does. "a?.txt" becomes the class followed by "\.TXT"
  // after an escaped "A".
  static constexpr std::string_view kSpecial = "\\()[]{}.$^+|";
  std::string result;
  for (const char c : UpperCp1252(mask)) {
    if (c == '*') {
      result += kAnyNameCharacter;
      result += '*';
    } else if (c == '?') {
      result += kAnyNameCharacter;
    } else {
      if (kSpecial.find(c) != std::string_view::npos) result.push_back('\\');
      result.push_back(c);
    }
  }
  return result;
}

// The list is created here and handed over, so the caller owns it.
TNewStringList* StringListFromArray(std::initializer_list<std::string_view> strings) {
  auto* list = new TNewStringList();
  for (std::string_view text : strings) list->Add(text);
  return list;
}

namespace {

TNewStringList* ListOf(const std::vector<std::string>& names) {
  auto* list = new TNewStringList();
  for (const std::string& name : names) list->Add(name);
  return list;
}

// Turns each '/' into '\' and leaves every other byte alone.
std::string BackslashSeparators(std::string_view path) {
  std::string text(path);
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// An empty folder gives "\".
std::string WithSeparator(std::string_view folder) {
  std::string text(folder);
  if (text.empty() || !IsPathSeparator(text.back())) text += "\\";
  return text;
}

// Entries of a folder in a stable order (the host lists them in no
// particular one; Windows listed them by name).
std::vector<host::DirEntry> SortedEntries(const std::string& folder) {
  std::vector<host::DirEntry> entries = host::ListDirectory(folder);
  // Ties under the caseless order are broken by byte order, so names that differ only in case
  // still come out in a fixed order.
  std::sort(entries.begin(), entries.end(), [](const host::DirEntry& a, const host::DirEntry& b) {
    const int order = CompareTextCaseless(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return entries;
}

// Files of a level are listed before its subfolders are entered. The filter sees each file with
// is_file true and may write the path to record; it sees each folder with false and can prune it.
// The folder always ends in a separator, so folder + name is a full path.
void SearchLevel(const std::string& folder, TNewStringList& result, bool recursive,
                 const TSearchFilter& filter, void* user_value, int depth) {
  // Symbolic-link loops must not recurse for ever.
  constexpr int kMaxDepth = 64;
  const std::vector<host::DirEntry> entries = SortedEntries(folder);
  for (const host::DirEntry& entry : entries) {
    if (entry.is_directory) continue;
    std::string recorded;
    if (filter && !filter(entry, folder, user_value, true, &recorded)) continue;
    result.Add(recorded.empty() ? folder + entry.name : recorded);
  }
  // Depth 0 is the starting folder, so the walk lists at most 65 levels.
  if (!recursive || depth >= kMaxDepth) return;
  for (const host::DirEntry& entry : entries) {
    if (!entry.is_directory) continue;
    if (filter && !filter(entry, folder, user_value, false, nullptr)) continue;
    SearchLevel(folder + entry.name + "\\", result, true, filter, user_value, depth + 1);
  }
}

}  // namespace

TNewStringList* SplitPathIntoFolders(std::string_view full_name, bool with_extension, std::string& file_name,
                                     std::string& drive) {
  TSplitPath split = SplitPathIntoFoldersVector(full_name, with_extension);
  file_name = std::move(split.file_name);
  drive = std::move(split.drive);
  return ListOf(split.folders);
}

TNewStringList* SplitFolderIntoFolders(std::string_view folder, std::string& drive) {
  TSplitPath split = SplitFolderIntoFoldersVector(folder);
  drive = std::move(split.drive);
  return ListOf(split.folders);
}

// The result is cleared first, so a missing folder leaves it empty.
void SearchFilesRecursive(std::string_view folder, TNewStringList& result, bool recursive,
                          const TSearchFilter& filter, void* user_value) {
  result.Clear();
  if (!host::DirectoryExists(folder)) return;
  SearchLevel(WithSeparator(folder), result, recursive, filter, user_value, 0);
}

// The pattern covers the whole path. Its name class excludes "/" but not "\", and both sides use
// "\" only, so with recursion "C:\d\*.txt" also matches "C:\d\sub\x.txt".
void SearchFilesByMask(std::string_view path_with_mask, TNewStringList& result, bool recursive,
                       const TNewStringList* excluded) {
  result.Clear();
  const std::string folder = FolderPart(path_with_mask);
  if (!host::DirectoryExists(folder.empty() ? std::string(".") : folder)) return;
  // Either separator may spell the mask and the folders met: both sides
  // are compared with "\" only.
  const std::regex pattern("^" + WildcardToRegex(BackslashSeparators(path_with_mask)) + "$");
  // Either separator may spell an excluded folder.
  std::vector<std::string> excluded_folders;
  for (int i = 0; excluded != nullptr && i < excluded->Count(); ++i) {
    excluded_folders.push_back(BackslashSeparators(excluded->Get(i)));
  }
  const TSearchFilter filter = [&](const host::DirEntry& entry, const std::string& at, void*, bool is_file,
                                   std::string*) {
    const std::string full = at + entry.name;
    // The folder's full path, with no trailing separator, must equal an excluded entry caselessly,
    // so an excluded folder is given as "C:\d\skip".
    if (!is_file) {
      const std::string folder = BackslashSeparators(full);
      return std::none_of(
          excluded_folders.begin(), excluded_folders.end(),
          [&folder](const std::string& other) { return CompareTextCaseless(folder, other) == 0; });
    }
    return std::regex_match(UpperCp1252(BackslashSeparators(full)), pattern);
  };
  SearchFilesRecursive(folder.empty() ? std::string_view(".") : std::string_view(folder), result, recursive,
                       filter);
}

// Climbs to the nearest existing ancestor of the folder and searches it recursively with the mask;
// the loop also stops when FolderPart no longer shortens the text. "C:\a\gone\*.txt" with only
// "C:\a" existing searches "C:\a\*.txt".
void SearchFilesUpwards(std::string_view path_with_mask, TNewStringList& result) {
  const std::string mask = FileNamePart(path_with_mask);
  std::string folder = FolderPart(path_with_mask);
  while (!folder.empty() && !host::DirectoryExists(folder)) {
    const std::string parent = FolderPart(folder);
    if (parent == folder) break;
    folder = parent;
  }
  if (folder.empty() || !host::DirectoryExists(folder)) {
    result.Clear();
    return;
  }
  SearchFilesByMask(WithSeparator(folder) + mask, result, true);
}

// Every folder is accepted, so the whole tree is walked, and a file is kept when its name equals
// `name` caselessly.
void SearchFilesNamed(std::string_view folder, std::string_view name, TNewStringList& result) {
  const std::string wanted(name);
  SearchFilesRecursive(
      folder, result, true,
      [&wanted](const host::DirEntry& entry, const std::string&, void*, bool is_file, std::string*) {
        return !is_file || CompareTextCaseless(entry.name, wanted) == 0;
      });
}

}  // namespace xan

// File and path helpers shared by the installer, the archive, the memory
// streams and the virtual file system. Paths are Windows-style strings in
// Windows-1252: "\" separates (a "/" is accepted too, so POSIX paths work),
// a drive is a letter and a colon or a UNC prefix, and a path rooted
// without a drive keeps its root. None of these raise for a missing file:
// sizes read -1 and deletes fail silently; callers test existence.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_fs.h"

namespace xan {

class TNewStringList;

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The running executable's folder followed by "\".
std::string ExeFolderPath();
// Makes ExeFolderPath answer `folder` + "\" instead (empty: the real one
// again). Tests that run side by side each use a folder of their own.
void SetExeFolderPathOverride(std::string_view folder);

// Size of a file opened for reading while denying other writers (low 32
// bits), or -1 when it cannot be opened (missing, a folder, or held open
// for writing by another opener).
int32_t GetFileSizeByName(std::string_view path);

bool IsReadOnly(std::string_view path);
// Removes the read-only attribute of an existing file; errors are swallowed.
void ClearReadOnly(std::string_view path);
// ClearReadOnly, then delete; a failed delete is ignored.
void DeleteFileForce(std::string_view path);
// Clears read-only when the file exists and has it; always true.
bool ClearReadOnlyIfExists(std::string_view path);

// Resolves "." and ".." segments (see the rules in file_utils.cc).
std::string NormalizePath(std::string_view path);

// The file-name part: text after the last separator or ":", at most 260 characters.
std::string FileNamePart(std::string_view path);
// The folder part without trailing separator ("" when none).
std::string FolderPart(std::string_view path);
// "C:" or "\\server\share"; "" for a relative or driveless path.
std::string DrivePart(std::string_view path);
std::string ExtensionPart(std::string_view path);  // ".txt", or ""
// The folder part, "\", and the file name without its extension.
std::string PathWithoutExtension(std::string_view path);

struct TSplitPath {
  std::string file_name;             // with or without extension, as asked
  std::string drive;                 // drive + "\" (or the root separator), or ""
  std::vector<std::string> folders;  // between drive and file name
};
TSplitPath SplitPathIntoFoldersVector(std::string_view full_name, bool with_extension = true);
// The same for a folder path (a trailing "\" is added when missing).
TSplitPath SplitFolderIntoFoldersVector(std::string_view folder);

// The same as new string lists (the caller owns them).
TNewStringList* SplitPathIntoFolders(std::string_view full_name, bool with_extension, std::string& file_name,
                                     std::string& drive);
TNewStringList* SplitFolderIntoFolders(std::string_view folder, std::string& drive);
// A new string list holding the strings in order (the caller owns it).
TNewStringList* StringListFromArray(std::initializer_list<std::string_view> strings);

// Parent of a folder, with a trailing "\"; "" for a root.
std::string ParentFolder(std::string_view folder);

// Last-write time packed as a DOS date-time (local), or -1 when missing.
int32_t FileDosDateTime(std::string_view path);

// False once a second folder named ZZGEN is seen (from the end).
bool HasAtMostOneGeneratedFolder(std::string_view path);

// Upper-cases the mask and turns * into [^/:\*\?\"<>|]* and ? into one
// character of that class; every other regular-expression character
// (\ ( ) [ ] { } . $ ^ + |) is escaped and stands for itself.
std::string WildcardToRegex(std::string_view mask);

// Decides, for each entry a search meets, whether it is kept (files) or
// entered (folders). `folder` always ends with a separator. A filter may
// supply the path to record in `recorded`; otherwise folder + name is.
using TSearchFilter = std::function<bool(const host::DirEntry& entry, const std::string& folder,
                                         void* user_value, bool is_file, std::string* recorded)>;

// Walks `folder` (and, when asked, its sub-folders: files before folders at
// every level, in name order), appending every accepted file's path to
// `result` after clearing it.
void SearchFilesRecursive(std::string_view folder, TNewStringList& result, bool recursive,
                          const TSearchFilter& filter = {}, void* user_value = nullptr);
// Files whose upper-cased full path matches the wildcard path (a "*" also
// spans folders); folders listed in `excluded` are not entered.
void SearchFilesByMask(std::string_view path_with_mask, TNewStringList& result, bool recursive,
                       const TNewStringList* excluded = nullptr);
// Cuts folders off the end of the mask's folder until one exists, then
// searches from there recursively with the same mask.
void SearchFilesUpwards(std::string_view path_with_mask, TNewStringList& result);
// Files named `name` (case-insensitively) under `folder`, recursively.
void SearchFilesNamed(std::string_view folder, std::string_view name, TNewStringList& result);

}  // namespace xan

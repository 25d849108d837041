// The host's file system as the framework sees it: Windows-style paths in
// Windows-1252 ("\" or "/" separating, optional drive letter), the read-only
// attribute, Windows delete and share rules, packed DOS dates.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace xan::host {

// Framework path -> POSIX path (UTF-8). Both separators split; a drive letter
// X: maps to the Wine prefix's drive ($WINEPREFIX, default ~/.wine,
// dosdevices/x:). Where the exact case of a component does not exist, the
// component is matched case-insensitively (ASCII and Latin letters) against
// the folder's entries, as Windows would; a component that matches nothing
// is kept as asked, so new files get the case the framework chose.
std::string ToHostPath(std::string_view path);

// POSIX path (UTF-8) -> framework path (Windows-1252, separators kept).
std::string FromHostPath(std::string_view host_path);

bool FileExists(std::string_view path);       // exists and is not a folder
bool DirectoryExists(std::string_view path);  // exists and is a folder

// Read-only means: no write permission bit at all.
bool IsReadOnly(std::string_view path);
// Sets or clears read-only. Setting removes every write bit; clearing gives
// the owner's write bit back. False on failure (errno set).
[[nodiscard]] bool SetReadOnly(std::string_view path, bool read_only);

// Windows delete: fails (false, errno set) for a read-only file, a folder,
// or a file another opener holds. A missing file fails with ENOENT.
[[nodiscard]] bool DeleteFile(std::string_view path);

// Copies content, permissions and last-write time; with fail_if_exists off
// an existing target is replaced unless it is read-only. The copy replaces
// the target durably in one step (host_replace.h), so a failed copy leaves
// the old target as it was. False on failure (errno set).
[[nodiscard]] bool CopyFile(std::string_view source, std::string_view target, bool fail_if_exists);

// Creates a folder and every missing parent. True when the folder exists
// afterwards. A drive's root is never created.
[[nodiscard]] bool CreateDirectories(std::string_view path);
[[nodiscard]] bool RemoveDirectory(std::string_view path);

struct DirEntry {
  std::string name;  // Windows-1252
  bool is_directory = false;
  bool read_only = false;
  int64_t size = 0;
  uint32_t dos_time = 0;  // packed last-write time, local
};
// Entries of a folder except "." and ".." in the host's order; empty when
// the folder cannot be read.
std::vector<DirEntry> ListDirectory(std::string_view path);

// Last-write time packed as a DOS date-time (local time), or -1 when the
// file is missing.
int32_t FileAge(std::string_view path);
// Packs a time as a DOS date-time in local time; 0 when the year falls
// outside 1980..2107 (the field holds years since 1980 in 7 bits).
uint32_t PackDosDateTime(std::time_t when);
std::time_t UnpackDosDateTime(uint32_t packed);

// The current folder, in framework form, without a trailing separator.
std::string CurrentDirectory();
[[nodiscard]] bool SetCurrentDirectory(std::string_view path);

// Full path of the running executable, in framework form.
std::string ExecutablePath();

// The logged-on user's name, or empty when it cannot be read.
std::string UserName();

// French text for an errno value, for messages shown to the user.
std::string ErrorText(int error_number);

}  // namespace xan::host

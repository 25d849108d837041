// An open file of the host with the Windows access and share rules: an
// opener may deny others reading or writing, and a file held by any opener
// cannot be deleted. The rules are kept with open-file-description locks on
// bytes far beyond any real content, so they hold between processes too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xan::host {

enum class FileAccess { kRead, kReadWrite };
enum class FileShare { kDenyNone, kDenyWrite, kDenyAll };
enum class FileDisposition {
  kOpenExisting,  // fails when missing
  kOpenAlways,    // creates when missing
  kCreateAlways,  // creates, or truncates an existing file
};

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

class THostFile {
 public:
  THostFile() = default;
  THostFile(THostFile&& other) noexcept;
  THostFile& operator=(THostFile&& other) noexcept;
  THostFile(const THostFile&) = delete;
  THostFile& operator=(const THostFile&) = delete;
  ~THostFile();  // closes without reporting; call Close() to see errors

  // Opens `path` (framework form). Throws EPlatformError naming the path.
  static THostFile Open(std::string_view path, FileAccess access, FileShare share,
                        FileDisposition disposition = FileDisposition::kOpenExisting);
  // As Open, but answers false (errno set) instead of throwing.
  [[nodiscard]] static bool TryOpen(std::string_view path, FileAccess access, FileShare share,
                                    FileDisposition disposition, THostFile& out);
  // Takes ownership of a descriptor the platform opened on a file of its
  // own making (a new exclusive file no other opener knows of, so it holds
  // no share-mode markers). `path` names the file in messages.
  static THostFile Adopt(int descriptor, std::string_view path);

  bool IsOpen() const { return fd_ >= 0; }
  int native_handle() const { return fd_; }
  const std::string& path() const { return path_; }

  // Reads up to `count` bytes; fewer only at the end of the file.
  size_t Read(void* buffer, size_t count);
  // Reads exactly `count` bytes or throws ECorruptData (file too short).
  void ReadExact(void* buffer, size_t count);
  // Reads exactly `count` bytes at `offset`, leaving the position alone;
  // ECorruptData when the file ends first.
  void ReadExactAt(int64_t offset, void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Position() const;
  int64_t Size() const;
  void SetSize(int64_t size);
  // Flushes and closes; throws when the close reports lost data.
  void Close();

  // Whether some opener (this process or another) holds the host file.
  static bool IsHeldByAnyOpener(const std::string& host_path);

  struct TStatus {
    int64_t size = 0;
    uint32_t dos_time = 0;  // last write, packed DOS date-time (local)
  };
  TStatus Status() const;

 private:
  [[noreturn]] void Fail(const char* action) const;

  int fd_ = -1;
  std::string path_;  // framework form, for messages
};

}  // namespace xan::host

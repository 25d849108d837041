// An exclusive lock on a folder, held through a lock file inside it for as
// long as the object lives. The kernel drops the lock when its holder
// dies, so a killed run never leaves the folder locked; the lock file is
// removed when the lock is released.
#pragma once

#include <string>
#include <string_view>

namespace xan::host {

class TFolderLock {
 public:
  TFolderLock() = default;
  TFolderLock(TFolderLock&& other) noexcept;
  TFolderLock& operator=(TFolderLock&& other) noexcept;
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  ~TFolderLock();  // releases

  // Takes the lock of `folder` through its file `lock_file_name`, without
  // waiting. False when another holder has it; throws EPlatformError
  // naming the lock file when it cannot be created or locked at all (a
  // folder that cannot be written to, a link in its place).
  [[nodiscard]] static bool TryLock(std::string_view folder, std::string_view lock_file_name,
                                    TFolderLock& out);

  bool IsHeld() const { return fd_ >= 0; }
  // Removes the lock file and releases the lock.
  void Release();

 private:
  int fd_ = -1;
  std::string host_path_;
};

}  // namespace xan::host

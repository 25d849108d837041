// Private scratch folders and their removal, signals included.
#include "platform/host_scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/text_encoding.h"

namespace xan::host {
namespace {

// Folders the signal handler removes. Plain arrays: the handler may only
// read memory that is never reallocated.
constexpr int kSlots = 8;
char g_folders[kSlots][PATH_MAX];
volatile sig_atomic_t g_in_use[kSlots];
int g_registered = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount];

// Removes every entry of a folder without subfolders, then the folder.
// Async-signal-safe: system calls on a stack buffer only.
void RemoveFolderAndFiles(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    // Removing entries while reading may make the reader skip some: read
    // again from the start until a pass finds nothing left to remove.
    for (int pass = 0; pass < 16; ++pass) {
      if (::lseek(fd, 0, SEEK_SET) != 0) break;
      int removed = 0;
      ssize_t got;
      while ((got = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* name = entry->d_name;
          if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
          if (::unlinkat(fd, name, 0) == 0) ++removed;
        }
      }
      if (removed == 0) break;
    }
    ::close(fd);
  }
  ::rmdir(folder);
}

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (g_in_use[slot]) {
      g_in_use[slot] = 0;
      RemoveFolderAndFiles(g_folders[slot]);
    }
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal_number && g_installed[i]) ::sigaction(signal_number, &g_previous[i], nullptr);
  }
  errno = saved_errno;
  // The signal's own action now runs: usually the end of the process.
  ::raise(signal_number);
}

void InstallHandlers() {
  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaddset(&action.sa_mask, kSignals[i]);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction previous;
    if (::sigaction(kSignals[i], nullptr, &previous) != 0) continue;
    // A signal the process ignores (nohup) must not end the run's files.
    if (previous.sa_handler == SIG_IGN) continue;
    g_previous[i] = previous;
    g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

void RestoreHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

// Blocks the handled signals while the registry changes.
class TSignalsBlocked {
 public:
  TSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : kSignals) sigaddset(&blocked, signal_number);
    ::sigprocmask(SIG_BLOCK, &blocked, &saved_);
  }
  ~TSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  TSignalsBlocked(const TSignalsBlocked&) = delete;
  TSignalsBlocked& operator=(const TSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

std::string TemporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  std::string text = root != nullptr && *root != '\0' ? root : "/tmp";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

TScratchFolder::TScratchFolder(std::string_view prefix) {
  std::string pattern = TemporaryRoot() + "/" + std::string(prefix) + "XXXXXX";
  if (pattern.size() >= PATH_MAX) {
    throw EPlatformError("Impossible de cr\xE9"
                         "er le dossier",
                         FromHostPath(pattern), ENAMETOOLONG);
  }
  // Signals wait until the folder is registered for their clean-up.
  TSignalsBlocked blocked;
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw EPlatformError("Impossible de cr\xE9"
                         "er le dossier",
                         FromHostPath(pattern), errno);
  }
  host_path_ = pattern;
  path_ = FromHostPath(host_path_);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (g_in_use[slot]) continue;
    std::memcpy(g_folders[slot], host_path_.c_str(), host_path_.size() + 1);
    g_in_use[slot] = 1;
    slot_ = slot;
    if (g_registered++ == 0) InstallHandlers();
    break;
  }
  // With every slot taken the folder is still removed by the destructor.
}

TScratchFolder::~TScratchFolder() {
  {
    TSignalsBlocked blocked;
    if (slot_ >= 0) {
      g_in_use[slot_] = 0;
      if (--g_registered == 0) RestoreHandlers();
    }
  }
  RemoveFolderAndFiles(host_path_.c_str());
}

std::string TScratchFolder::File(std::string_view name) const { return path_ + "/" + std::string(name); }

THostFile TScratchFolder::CreateFile(std::string_view name) const {
  const std::string host_file = host_path_ + "/" + Cp1252ToUtf8(name);
  int fd;
  do {
    fd = ::open(host_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw EPlatformError("Impossible de cr\xE9"
                         "er le fichier",
                         File(name), errno);
  }
  return THostFile::Adopt(fd, File(name));
}

}  // namespace xan::host

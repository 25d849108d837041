// Counted system calls with an optional injected fault.
#include "platform/host_faults.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace xan::host::faults {
namespace {

constexpr int kAnyKind = -1;

std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_armed_at{0};
std::atomic<int> g_kind{kAnyKind};
std::atomic<int> g_error{0};
std::atomic<Action> g_action{Action::kFail};
std::atomic<bool> g_fired{false};
std::atomic<bool> g_space_limited{false};
std::atomic<uint64_t> g_space_limit{0};

// True when this call is the armed one and must fail (errno set); never
// returns when the armed action kills, returns false once continued when
// it stops.
bool Injected(Op op) {
  const int kind = g_kind.load();
  if (kind != kAnyKind && kind != static_cast<int>(op)) return false;
  const uint64_t number = g_count.fetch_add(1) + 1;
  if (number != g_armed_at.load()) return false;
  g_fired = true;
  if (g_action.load() == Action::kKill) {
    // Whatever the process buffered on its own stays unwritten, as with a
    // kill from outside.
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // not reached
  }
  if (g_action.load() == Action::kStop) {
    ::raise(SIGSTOP);
    return false;
  }
  errno = g_error.load();
  return true;
}

}  // namespace

void Arm(uint64_t nth, int error_number, Action action, std::optional<Op> only) {
  g_armed_at = 0;
  g_error = error_number;
  g_action = action;
  g_kind = only ? static_cast<int>(*only) : kAnyKind;
  g_fired = false;
  g_count = 0;
  g_armed_at = nth;
}

void Reset() { Arm(0, 0); }

uint64_t Count() { return g_count.load(); }

bool Fired() { return g_fired.load(); }

void LimitFreeSpace(std::optional<uint64_t> bytes) {
  g_space_limit = bytes.value_or(0);
  g_space_limited = bytes.has_value();
}

std::optional<uint64_t> FreeSpaceLimit() {
  if (!g_space_limited.load()) return std::nullopt;
  return g_space_limit.load();
}

ssize_t Write(int fd, const void* buffer, size_t count) {
  if (Injected(Op::kWrite)) return -1;
  return ::write(fd, buffer, count);
}

int Fsync(int fd) {
  if (Injected(Op::kFlush)) return -1;
  return ::fsync(fd);
}

int Rename(const char* from, const char* to) {
  if (Injected(Op::kRename)) return -1;
  return ::rename(from, to);
}

int Link(const char* existing, const char* new_name) {
  if (Injected(Op::kLink)) return -1;
  return ::link(existing, new_name);
}

int Mkdir(const char* path, mode_t mode) {
  if (Injected(Op::kCreateFolder)) return -1;
  return ::mkdir(path, mode);
}

}  // namespace xan::host::faults

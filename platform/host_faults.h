// Fault injection for tests: the host layer sends its writes, flushes,
// renames, hard links and folder creations through these calls, which count
// them and, on request, make the n-th one (of every kind, or of one kind)
// fail with a chosen error, end the process with SIGKILL or stop it with
// SIGSTOP just before it runs; the free space the host reports can be
// capped. Tests use it to stop
// a multi-file update at every step and check what the next run finds.
// Unarmed, each call costs one counter increment.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace xan::host::faults {

enum class Op { kWrite, kFlush, kRename, kLink, kCreateFolder };

enum class Action {
  kFail,  // the call does nothing and reports the error
  kKill,  // the process dies by SIGKILL before the call runs
  kStop,  // the process stops (SIGSTOP) before the call runs, which runs
          // normally once the process is continued (SIGCONT)
};

// Counts from zero again and makes the `nth` counted call (1-based) take
// `action`; only that one call. With `only`, only calls of that kind are
// counted. nth = 0 arms nothing and only counts.
void Arm(uint64_t nth, int error_number, Action action = Action::kFail,
         std::optional<Op> only = std::nullopt);
// Stops any armed fault and counts every kind from zero again.
void Reset();
// Calls counted since the last Arm or Reset.
uint64_t Count();
// Whether the armed fault has fired since it was armed.
bool Fired();

// Caps the free space the host reports (nullopt: the real space).
void LimitFreeSpace(std::optional<uint64_t> bytes);
std::optional<uint64_t> FreeSpaceLimit();

// The counted calls: the system calls of the same names.
ssize_t Write(int fd, const void* buffer, size_t count);
int Fsync(int fd);
int Rename(const char* from, const char* to);
int Link(const char* existing, const char* new_name);
int Mkdir(const char* path, mode_t mode);

}  // namespace xan::host::faults

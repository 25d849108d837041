// Child processes for the tests.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace xan::testing {
namespace {

// Appends the text for the current errno, so errno must hold the failing call's error when this
// runs.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns both ends of a pipe. Close sets an end to -1, so no end is closed twice. O_CLOEXEC keeps
// these descriptors out of the child, except where the spawn actions copy them onto its standard
// output and error.
class TPipe {
 public:
  TPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) Fail("pipe2");
  }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Reads both pipes to their ends, whichever the child fills first, so that
// neither blocks the child.
void Drain(TPipe& out_pipe, TPipe& err_pipe, std::string& out, std::string& err) {
  // An end that has reached end of file is set to -1, which poll skips. The loop stops once both
  // ends are closed, and poll waits without a time limit.
  pollfd fds[2] = {{out_pipe.read_end(), POLLIN, 0}, {err_pipe.read_end(), POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail("read");
      // A read of zero bytes means every writer has closed that pipe.
      if (got == 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      sinks[i]->append(buffer, static_cast<size_t>(got));
    }
  }
}

}  // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // The copies must live through the spawn, because argv points into their buffers as non-const
  // char*.
  std::vector<std::string> copies;
  copies.push_back(program);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  TPipe out_pipe;
  TPipe err_pipe;
  posix_spawn_file_actions_t actions;
  // The posix_spawn functions return an error number instead of setting errno, so it is stored in
  // errno before Fail runs.
  const auto check = [](int result, const char* what) {
    if (result == 0) return;
    errno = result;
    Fail(what);
  };
  check(::posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  pid_t pid = 0;
  // Each action is added only if the previous ones succeeded. The first error number stays in
  // spawned and is reported after the actions are destroyed.
  int spawned = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (spawned == 0)
    spawned = ::posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end(), STDOUT_FILENO);
  if (spawned == 0)
    spawned = ::posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end(), STDERR_FILENO);
  if (spawned == 0) spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  check(spawned, ("posix_spawn " + program).c_str());
  // The parent closes its write ends, so the reads in Drain return zero once the child exits.
  // Otherwise Drain would wait forever.
  out_pipe.CloseWrite();
  err_pipe.CloseWrite();

  TProgramRun run;
  Drain(out_pipe, err_pipe, run.out, run.err);
  int status = 0;
  // Retries when a signal interrupts the wait. A child ended by a signal leaves exit_code at -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

TProgramRun RunShellCommand(const std::string& command) {
  // The shell joins standard error onto standard output, so err stays empty.
  return RunProgram("/bin/sh", {"-c", command + " 2>&1"});
}

}  // namespace xan::testing

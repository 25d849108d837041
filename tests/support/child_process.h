// Runs a program as a child process and collects what it printed, for tests
// of whole programs and of what happens once per process (the start-up).
#pragma once

#include <string>
#include <vector>

namespace xan::testing {

struct TProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs `program` with `arguments` and waits for it. The child inherits the
// environment; its standard input is empty.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// Runs `command` through /bin/sh with its standard error joined to its
// standard output, both in `out` in the order printed.
TProgramRun RunShellCommand(const std::string& command);

}  // namespace xan::testing

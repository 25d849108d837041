// The installer without a window, for scripts and tests: window creation
// and the patch button with a given folder, every message box text printed
// on standard output; and the program's command line.
#pragma once

#include <string>
#include <vector>

namespace xan {

// Exit status: 0 when "Patch appliqué." was shown, 1 when the run stopped
// after one of the installer's own messages, 2 after an error (printed on
// standard error).
int RunHeadless(const std::string& install_dir);

// What the program's command line asks for.
struct TPatchCommandLine {
  enum class TAction { kWindow, kHeadless, kScreenshot, kHelp, kVersion, kUsageError };
  TAction action = TAction::kWindow;
  // kHeadless: the folder (Windows-1252); kScreenshot: the PNG file (as given).
  std::string argument;
  // kUsageError: the line to print on standard error before the hint.
  std::string error;
};

// Reads the arguments after the program name (UTF-8, as the system gives them).
TPatchCommandLine ParsePatchCommandLine(const std::vector<std::string>& args);

// The program's --help text, and its exit status for a bad command line.
extern const char* const kPatchUsage;
inline constexpr int kPatchUsageExitCode = 2;

}  // namespace xan

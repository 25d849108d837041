// The installer without a window, for scripts, tests and support staff:
// window creation and the patch button with a given folder, or the undo,
// verify and repair runs, every message box text printed on standard
// output; and the program's command line.
#pragma once

#include <string>
#include <vector>

namespace xan {

// What a headless run does.
enum class THeadlessOperation { kPatch, kRestore, kVerify, kRepair };

struct THeadlessRequest {
  std::string install_dir;  // Windows-1252
  THeadlessOperation operation = THeadlessOperation::kPatch;
  // Shows what the run would do and changes nothing (patch, restore, repair).
  bool dry_run = false;
};

// Exit status: 0 when the run did what it was asked ("Patch appliqué.",
// the patch undone, every file verified or repaired, a dry run shown), 1
// when it stopped after one of the installer's own messages (a refusal, a
// file that differs), 2 after an error (printed on standard error). On a
// terminal, a bar on standard error follows the progress of large updates.
int RunHeadless(const THeadlessRequest& request);
inline int RunHeadless(const std::string& install_dir) { return RunHeadless(THeadlessRequest{install_dir}); }

// What the program's command line asks for.
struct TPatchCommandLine {
  enum class TAction { kWindow, kHeadless, kScreenshot, kHelp, kVersion, kUsageError };
  TAction action = TAction::kWindow;
  // kHeadless: the folder (Windows-1252); kScreenshot: the PNG file (as given).
  std::string argument;
  // kHeadless: what to do with the folder.
  THeadlessOperation operation = THeadlessOperation::kPatch;
  bool dry_run = false;
  // kUsageError: the line to print on standard error before the hint.
  std::string error;
};

// Reads the arguments after the program name (UTF-8, as the system gives them).
TPatchCommandLine ParsePatchCommandLine(const std::vector<std::string>& args);

// The program's --help text, and its exit status for a bad command line.
extern const char* const kPatchUsage;
inline constexpr int kPatchUsageExitCode = 2;

}  // namespace xan

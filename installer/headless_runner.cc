// Headless runs of the patch driver and its maintenance operations.
#include "installer/headless_runner.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "installer/patch_driver.h"
#include "installer/patch_maintenance.h"
#include "installer/progress_bar.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// A view whose folder text is fixed at construction and which has no readme display: LoadRichText
// drops the RTF that FormCreate sends, so the driver can run with no window.
class THeadlessView : public IPatchWindowView {
 public:
  explicit THeadlessView(std::string folder) : folder_(std::move(folder)) {}
  std::string FolderText() const override { return folder_; }
  void LoadRichText(std::string_view) override {}

 private:
  std::string folder_;
};

using TAction = TPatchCommandLine::TAction;

// Builds a command that carries only the error line; everything else keeps its defaults.
TPatchCommandLine UsageError(std::string error) {
  TPatchCommandLine command;
  command.action = TAction::kUsageError;
  command.error = std::move(error);
  return command;
}

}  // namespace

const char* const kPatchUsage =
    "Usage: tarvolians-patch [OPTION]\n"
    "\n"
    "Without an option, opens the installer window.\n"
    "\n"
    "  --install-dir DIR     patches the game in DIR without a window: every message the\n"
    "                        window would show is printed on standard output\n"
    "  --restore             with --install-dir: undoes the last patch, putting back the\n"
    "                        files it replaced (from Old, Old2...) and removing those it added\n"
    "  --verify              with --install-dir: checks every file the patch writes against\n"
    "                        the archives this program carries and lists those that differ\n"
    "  --repair              with --install-dir: rewrites the files --verify lists, backing\n"
    "                        each up first\n"
    "  --dry-run             with --install-dir (and --restore or --repair): shows what the\n"
    "                        run would back up, replace, add or remove and the space it\n"
    "                        needs, and changes nothing\n"
    "  --screenshot FILE.png renders the window off screen into FILE.png\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "\n"
    "Exit status of a run with --install-dir: 0 done (patched, undone, every file as\n"
    "the patch writes it, repaired, or a dry run shown), 1 stopped after one of the\n"
    "installer's messages (a refusal, or files that differ), 2 after an error.\n";

// Help, version and screenshot must come first and alone. Anything else is a headless run whose
// options may come in any order, e.g. {"--verify", "--install-dir", "D"} gives kHeadless, kVerify,
// argument "D". No arguments keeps kWindow.
TPatchCommandLine ParsePatchCommandLine(const std::vector<std::string>& args) {
  TPatchCommandLine command;
  if (args.empty()) return command;
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "--version" || first == "--screenshot") {
    if (first == "--screenshot") {
      if (args.size() != 2) return UsageError("--screenshot needs one FILE.png");
      command.action = TAction::kScreenshot;
      command.argument = args[1];
      return command;
    }
    // Extra words after --help or --version are refused: {"--help", "x"} gives "unknown option
    // 'x'".
    if (args.size() != 1) return UsageError("unknown option '" + args[1] + "'");
    command.action = first == "--version" ? TAction::kVersion : TAction::kHelp;
    return command;
  }
  bool has_folder = false;
  bool has_operation = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--install-dir") {
      // Exactly one value: the next argument exists and is not an option, and the one after it is
      // absent or an option. So "--install-dir A B" and "--install-dir --restore" both fail with
      // this message.
      const bool one_value = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0 &&
                             (i + 2 >= args.size() || args[i + 2].rfind("--", 0) == 0);
      if (has_folder || !one_value) return UsageError("--install-dir needs one DIR");
      // The folder is kept in Windows-1252, the encoding THeadlessRequest and the driver's folder
      // text use.
      command.argument = Utf8ToCp1252(args[++i]);
      has_folder = true;
    } else if (option == "--restore" || option == "--verify" || option == "--repair") {
      // Repeating the same operation is refused too, e.g. "--verify --verify".
      if (has_operation) return UsageError(option + " does not go with another operation");
      command.operation = option == "--restore"  ? THeadlessOperation::kRestore
                          : option == "--verify" ? THeadlessOperation::kVerify
                                                 : THeadlessOperation::kRepair;
      has_operation = true;
    } else if (option == "--dry-run") {
      command.dry_run = true;
    } else {
      return UsageError("unknown option '" + option + "'");
    }
  }
  // The message names the first argument given, e.g. "--dry-run needs --install-dir DIR".
  if (!has_folder) return UsageError(first + " needs --install-dir DIR");
  // A dry run may go with a patch, --restore or --repair.
  if (command.dry_run && command.operation == THeadlessOperation::kVerify) {
    return UsageError("--dry-run does not go with --verify, which changes nothing");
  }
  command.action = TAction::kHeadless;
  return command;
}

int RunHeadless(const THeadlessRequest& request) {
  // The progress bar is drawn only when standard error is a terminal.
  TProgressBar progress(stderr, ::isatty(STDERR_FILENO) == 1);
  bool done = false;
  // For the whole run, message boxes are printed rather than shown, after erasing the bar so the
  // two do not mix. OK-only messages go to standard output. Any other button set is a question: it
  // goes to standard error and gets Abort for Abort/Retry, otherwise Ignore.
  host::MessageBoxHandler previous =
      host::SetMessageBoxHandler([&done, &progress](std::string_view text, std::string_view,
                                                    host::MessageIcon, host::MessageButtons buttons) {
        progress.Erase();
        const std::string line = Cp1252ToUtf8(text);
        if (buttons == host::MessageButtons::kOk) {
          std::fprintf(stdout, "%s\n", line.c_str());
          std::fflush(stdout);
          // The check uses the raw Windows-1252 text, before conversion. A later OK message sets
          // done back to false. For kRestore, kVerify and kRepair, the switch's assignment after
          // the call decides instead.
          done = text == patch_texts::kApplied || text == patch_texts::kDryRunDone;
          return host::MessageResult::kOk;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        return buttons == host::MessageButtons::kAbortRetry ? host::MessageResult::kAbort
                                                            : host::MessageResult::kIgnore;
      });
  // The previous handler is put back on every way out, the catches included, because the lambda
  // holds references to done and progress, which end with this function.
  struct TRestore {
    host::MessageBoxHandler& handler;
    ~TRestore() { host::SetMessageBoxHandler(std::move(handler)); }
  } restore{previous};

  THeadlessView view(request.install_dir);
  // The network form, whose patch also writes the network data file.
  TfmMainForm_Patch1FRReseau form(view);
  form.SetDryRun(request.dry_run);
  form.SetProgress([&progress](uint64_t bytes_done, uint64_t total) { progress.Update(bytes_done, total); });
  TPatchMaintenance maintenance(form);
  try {
    form.FormCreate();
    switch (request.operation) {
      case THeadlessOperation::kPatch: form.BtPatcherClick(); break;
      case THeadlessOperation::kRestore: done = maintenance.Restore(); break;
      case THeadlessOperation::kVerify: done = maintenance.Verify(); break;
      case THeadlessOperation::kRepair: done = maintenance.Repair(); break;
    }
  } catch (const EAbort&) {
    return 1;
  } catch (const std::exception& error) {
    progress.Erase();
    std::fprintf(stderr, "%s\n", Cp1252ToUtf8(error.what()).c_str());
    return 2;
  }
  return done ? 0 : 1;
}

}  // namespace xan

// Headless run of the patch driver.
#include "installer/headless_runner.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "installer/patch_driver.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

class THeadlessView : public IPatchWindowView {
 public:
  explicit THeadlessView(std::string folder) : folder_(std::move(folder)) {}
  std::string FolderText() const override { return folder_; }
  void LoadRichText(std::string_view) override {}

 private:
  std::string folder_;
};

}  // namespace

const char* const kPatchUsage =
    "Usage: tarvolians-patch [OPTION]\n"
    "\n"
    "Without an option, opens the installer window.\n"
    "\n"
    "  --install-dir DIR     patches the game in DIR without a window: every message the\n"
    "                        window would show is printed on standard output; exit status\n"
    "                        0 when the patch was applied, 1 when the installer stopped\n"
    "                        after one of its messages, 2 after an error\n"
    "  --screenshot FILE.png renders the window off screen into FILE.png\n"
    "  --help                this text\n"
    "  --version             the version\n";

TPatchCommandLine ParsePatchCommandLine(const std::vector<std::string>& args) {
  using TAction = TPatchCommandLine::TAction;
  TPatchCommandLine command;
  if (args.empty()) return command;
  const std::string& option = args[0];
  const auto with_one_value = [&](TAction action, const char* what) {
    if (args.size() != 2) {
      command.action = TAction::kUsageError;
      command.error = option + " needs one " + what;
    } else {
      command.action = action;
      command.argument = args[1];
    }
    return command;
  };
  if (option == "--help" || option == "-h") {
    command.action = TAction::kHelp;
  } else if (option == "--version") {
    command.action = TAction::kVersion;
  } else if (option == "--install-dir") {
    with_one_value(TAction::kHeadless, "DIR");
    if (command.action == TAction::kHeadless) command.argument = Utf8ToCp1252(command.argument);
  } else if (option == "--screenshot") {
    with_one_value(TAction::kScreenshot, "FILE.png");
  } else {
    command.action = TAction::kUsageError;
    command.error = "unknown option '" + option + "'";
  }
  return command;
}

int RunHeadless(const std::string& install_dir) {
  bool applied = false;
  host::MessageBoxHandler previous = host::SetMessageBoxHandler(
      [&applied](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons buttons) {
        const std::string line = Cp1252ToUtf8(text);
        if (buttons == host::MessageButtons::kOk) {
          std::fprintf(stdout, "%s\n", line.c_str());
          std::fflush(stdout);
          applied = text == patch_texts::kApplied;
          return host::MessageResult::kOk;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        return buttons == host::MessageButtons::kAbortRetry ? host::MessageResult::kAbort
                                                            : host::MessageResult::kIgnore;
      });
  struct TRestore {
    host::MessageBoxHandler& handler;
    ~TRestore() { host::SetMessageBoxHandler(std::move(handler)); }
  } restore{previous};

  THeadlessView view(install_dir);
  TfmMainForm_Patch1FRReseau form(view);
  try {
    form.FormCreate();
    form.BtPatcherClick();
  } catch (const EAbort&) {
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", Cp1252ToUtf8(error.what()).c_str());
    return 2;
  }
  return applied ? 0 : 1;
}

}  // namespace xan

// Headless run of the patch driver.
#include "installer/headless_runner.h"

#include <cstdio>
#include <exception>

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

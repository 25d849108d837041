// tarvolians-patch: the patch installer. With no option it opens its
// window; --install-dir runs the same logic headless for scripts, and
// with --restore, --verify or --repair undoes, checks or mends a patch.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/headless_runner.h"
#include "installer/window/patch_window.h"

namespace {

// For a screenshot, the offscreen platform is set before QApplication is built, since the platform
// is chosen at construction; one round of events paints the window, which is saved as PNG and the
// function returns 0, or 2 when the file cannot be written, without entering the event loop.
int RunWindow(int argc, char** argv, const char* screenshot) {
  if (screenshot != nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("The Tarvolians Patch 1 FR"));
  // Kept alive for the whole run of the window.
  xan::TQtHostHandlers handlers;
  xan::TPatchWindow window;
  window.CentreOnScreen();
  window.show();
  if (screenshot != nullptr) {
    QApplication::processEvents();
    if (!window.grab().save(QString::fromUtf8(screenshot), "PNG")) {
      std::fprintf(stderr, "tarvolians-patch: cannot write %s\n", screenshot);
      return 2;
    }
    return 0;
  }
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  using TAction = xan::TPatchCommandLine::TAction;
  // The command line is read before any Qt object exists, so help, version, headless runs and
  // usage errors never start a window.
  const xan::TPatchCommandLine command =
      xan::ParsePatchCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case TAction::kHelp: std::fputs(xan::kPatchUsage, stdout); return 0;
    case TAction::kVersion: std::puts("tarvolians-patch 1.0 (The Tarvolians Patch 1 FR)"); return 0;
    case TAction::kHeadless:
      return xan::RunHeadless(xan::THeadlessRequest{command.argument, command.operation, command.dry_run});
    // Only the program name is passed to Qt, so screenshot options are not read again as Qt
    // options.
    case TAction::kScreenshot: return RunWindow(1, argv, command.argument.c_str());
    case TAction::kUsageError:
      std::fprintf(stderr, "tarvolians-patch: %s\nTry 'tarvolians-patch --help'.\n", command.error.c_str());
      return xan::kPatchUsageExitCode;
    case TAction::kWindow: break;
  }
  return RunWindow(argc, argv, nullptr);
}

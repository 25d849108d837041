// tarvolians-patch: the patch installer. With no option it opens its
// window; --install-dir runs the same logic headless for scripts.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/headless_runner.h"
#include "installer/window/patch_window.h"
#include "platform/text_encoding.h"

namespace {

constexpr const char* kUsage =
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

int RunWindow(int argc, char** argv, const char* screenshot) {
  if (screenshot != nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("The Tarvolians Patch 1 FR"));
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
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("tarvolians-patch 1.0 (The Tarvolians Patch 1 FR)");
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--install-dir") == 0) {
    if (argc != 3) {
      std::fputs("tarvolians-patch: --install-dir needs one DIR\n", stderr);
      return 2;
    }
    return xan::RunHeadless(xan::Utf8ToCp1252(argv[2]));
  }
  if (argc >= 2 && std::strcmp(argv[1], "--screenshot") == 0) {
    if (argc != 3) {
      std::fputs("tarvolians-patch: --screenshot needs one FILE.png\n", stderr);
      return 2;
    }
    return RunWindow(1, argv, argv[2]);
  }
  if (argc >= 2) {
    std::fprintf(stderr, "tarvolians-patch: unknown option '%s'\nTry 'tarvolians-patch --help'.\n", argv[1]);
    return 2;
  }
  return RunWindow(argc, argv, nullptr);
}

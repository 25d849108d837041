// The installer without a window, for scripts and tests: window creation
// and the patch button with a given folder, every message box text printed
// on standard output.
#pragma once

#include <string>

namespace xan {

// Exit status: 0 when "Patch appliqué." was shown, 1 when the run stopped
// after one of the installer's own messages, 2 after an error (printed on
// standard error).
int RunHeadless(const std::string& install_dir);

}  // namespace xan

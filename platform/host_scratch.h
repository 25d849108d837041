// A private folder for a run's scratch files: made with mkdtemp under
// $TMPDIR (else /tmp), readable by its owner only, and removed with all it
// holds on every way out of the run: its destructor, and an interrupting
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT), after which the signal's own
// action (usually ending the process) goes on.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_file.h"

namespace xan::host {

class TScratchFolder {
 public:
  // Makes the folder, named `prefix` + 6 random characters. Throws
  // EPlatformError when it cannot be made.
  explicit TScratchFolder(std::string_view prefix);
  // Removes the folder and the files in it; never throws.
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder, in framework form.
  const std::string& path() const { return path_; }
  // The framework path of a file in the folder.
  std::string File(std::string_view name) const;
  // Creates a new file in the folder for writing: exclusive, never through
  // a link. Throws EPlatformError naming the file.
  THostFile CreateFile(std::string_view name) const;

 private:
  std::string host_path_;
  std::string path_;
  int slot_ = -1;  // where the signal handler finds the folder
};

}  // namespace xan::host

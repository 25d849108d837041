// Snapshots, captured runs and leftovers.
#include "tests/installer/patch_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/collector.h"
#include "tests/support/temp_dir.h"

namespace xan::testing {

// Walks the whole tree below `folder`; keys are paths relative to it, so a snapshot taken in one
// folder can be written into another and compared with a later snapshot of the same folder.
TSnapshot Snapshot(const std::string& folder) {
  TSnapshot found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder);
    found[relative] = entry.is_directory() ? "/" : ReadFileBytes(entry.path());
  }
  return found;
}

void WriteSnapshot(const std::string& folder, const TSnapshot& snapshot) {
  // Folders sort before the files they hold.
  for (const auto& [relative, content] : snapshot) {
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    if (content == "/") {
      std::filesystem::create_directories(path);
    } else {
      WriteFileBytes(path, content);
    }
  }
}

// Removes each top-level entry with remove_all, so nested files and folders go with it while
// `folder` itself stays.
void EmptyFolder(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    std::filesystem::remove_all(entry.path());
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// rfind(prefix, 0) == 0 is a prefix test: a name counts only when it starts with one of the two
// prefixes, at any depth, and each match is reported relative to `folder`.
std::vector<std::string> RunLeftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.rfind(".~xan", 0) == 0 || name.rfind(".tarvolians-patch.", 0) == 0) {
      found.push_back(std::filesystem::relative(entry.path(), folder));
    }
  }
  return found;
}

THeadlessRun RunCaptured(const THeadlessRequest& request) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int exit_code = RunHeadless(request);
  THeadlessRun run{exit_code, ::testing::internal::GetCapturedStdout(),
                   ::testing::internal::GetCapturedStderr()};
  // Called once per captured run, after both streams have been read.
  DisposeAllCollected();
  return run;
}

}  // namespace xan::testing

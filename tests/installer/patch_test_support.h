// What the installer's tests share: snapshots of a folder, headless runs
// with their output captured, and what must never stay behind a run.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/headless_runner.h"

namespace xan::testing {

// Every file and folder below `folder` with its content ("/" for folders).
using TSnapshot = std::map<std::string, std::string>;
TSnapshot Snapshot(const std::string& folder);
// Writes a snapshot back into an empty folder.
void WriteSnapshot(const std::string& folder, const TSnapshot& snapshot);
// Empties a folder (keeping the folder itself).
void EmptyFolder(const std::string& folder);

// The names in a folder.
std::set<std::string> Names(const std::string& folder);

// The names below `folder` that only a run in progress (or one cut short)
// has: the lock, the journal and every temporary name of an update.
std::vector<std::string> RunLeftovers(const std::string& folder);

struct THeadlessRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// Runs the installer headless with standard output and error captured.
THeadlessRun RunCaptured(const THeadlessRequest& request);

}  // namespace xan::testing

// Changing several files of the game folder as one update, applied whole
// or not at all, that survives a crash at any point.
//
// A run: examines every target (reading the old content's size and
// checksum); checks the free space for every new file and every backup;
// writes the journal (update_records.h) and flushes it; writes each new
// content under a temporary name beside its target, checking it as it is
// written, and flushes it; makes every backup (a hard link to the old file
// where the file system has them, else a copy) and flushes it; marks the
// journal as committing; renames each new file over its target; removes
// what only served the update and finally the journal.
//
// A failure before the first rename removes everything the run made: the
// folder is as it was. A failure during the renames puts every file
// already replaced back from what was kept of it. A crash leaves the
// journal: the next run (RecoverInterruptedUpdate) finishes the update when
// every new file still waiting is intact, and undoes it otherwise. Either
// way the folder ends wholly old or wholly new and no temporary file stays.
//
// The caller holds the folder's lock for the whole run. Paths are in
// framework form; targets, backups and folders are relative to the game
// folder (update_records.h), with "\" between folder and file.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/entry_stream.h"
#include "installer/update_records.h"
#include "platform/errors.h"

namespace xan {

class TDataBigFile;
class TSuperFileInfo;

// Where a step's new content comes from.
class IContentSource {
 public:
  virtual ~IContentSource() = default;
  virtual uint64_t Size() const = 0;
  // Writes the whole content into `sink`, checking it on the way, and
  // returns its checksum register. Throws ECorruptData when the content
  // is damaged; the sink's errors pass through.
  virtual uint32_t WriteTo(IEntrySink& sink) = 0;
  // The permission bits and last-write time the new file takes; by default
  // those of the file it replaces (the process's default for a new file)
  // and the time of writing.
  virtual std::optional<uint32_t> Mode() const { return std::nullopt; }
  virtual std::optional<struct timespec> ModificationTime() const { return std::nullopt; }
};

// Progress of a run: bytes read or written so far, of all it will.
using TUpdateProgress = std::function<void(uint64_t done, uint64_t total)>;

// A step failed. Its message says which file, why, and in what state the
// game folder is left.
class EUpdateFailed : public EXanError {
 public:
  enum class TState {
    kUnchanged,    // before the first replacement: the folder is as it was
    kUndone,       // during the replacements: every one was undone
    kInterrupted,  // the undo failed too: the journal stays for the next run
  };
  EUpdateFailed(TUpdateKind kind, const std::string& path, const std::string& reason, TState state);
  TState state() const { return state_; }

 private:
  TState state_;
};

// A backup could not be made (nothing of the game was changed). `file_name`
// is the target's file name, `folder` the backup folder (framework path).
class EBackupFailed : public EXanError {
 public:
  EBackupFailed(std::string file_name, std::string folder, int error_number);
  const std::string& file_name() const { return file_name_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string file_name_;
  std::string folder_;
};

// What a run writes on one file system, and what is free there.
struct TSpaceNeed {
  std::string folder;  // framework path of a folder on that file system
  uint64_t needed = 0;
  uint64_t available = 0;
};

// A run stopped before changing anything: a file system is short of space.
class ENotEnoughSpace : public EXanError {
 public:
  explicit ENotEnoughSpace(const TSpaceNeed& shortage);
  const TSpaceNeed& shortage() const { return shortage_; }

 private:
  TSpaceNeed shortage_;
};

// One step as a dry run shows it.
struct TPlannedStep {
  std::string target;
  bool existed = false;
  bool removes = false;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
  std::string backup;  // "" when nothing is backed up (kept temporarily or nothing to keep)
};

class TFileUpdate {
 public:
  TFileUpdate(std::string game_folder, TUpdateKind kind);
  ~TFileUpdate();
  TFileUpdate(const TFileUpdate&) = delete;
  TFileUpdate& operator=(const TFileUpdate&) = delete;

  // Replaces (or creates) `target` with `content`. The old content, if
  // any, is kept at `backup` (its folder is created even when there is
  // nothing to keep), or, when `backup` is empty, under a temporary name
  // until the end of the run.
  void Replace(const std::string& target, std::unique_ptr<IContentSource> content, const std::string& backup);
  // Removes `target`, keeping it under a temporary name until the end.
  void Remove(const std::string& target);

  // What Run would do; nothing is changed. Throws EUpdateFailed
  // (kUnchanged) when a target is not a plain file.
  std::vector<TPlannedStep> Plan();
  // The bytes the run may write on each file system it writes to (new
  // files, backups and copies it may have to make instead of links, with
  // each file's last block), and their total.
  std::vector<TSpaceNeed> SpaceNeeds();
  uint64_t SpaceNeeded();

  // Runs the update. Throws: ENotEnoughSpace, EBackupFailed and a content
  // source's ECorruptData with the folder unchanged; EUpdateFailed, with
  // the state it leaves.
  void Run(const TUpdateProgress& progress = {});

  // The steps as the journal records them: old contents once Run has read
  // them, new contents once written. A content source may read the steps
  // written before its own (a manifest of them).
  const std::vector<TJournalStep>& records() const { return records_; }

 private:
  struct TStep;
  class TRun;
  void Examine();

  std::string game_folder_;
  TUpdateKind kind_;
  std::vector<TStep> steps_;
  std::vector<TJournalStep> records_;
  std::vector<std::string> created_folders_;
  bool examined_ = false;
};

// Content sources: an archive entry (checked as it is streamed); a copy of
// a file, which must have `expected` content (ECorruptData naming it
// otherwise), keeping its permissions and last-write time; bytes made when
// they are written, `size` long.
std::unique_ptr<IContentSource> ArchiveEntrySource(TDataBigFile& archive, const TSuperFileInfo& entry);
std::unique_ptr<IContentSource> FileCopySource(const std::string& path, const TContentId& expected);
std::unique_ptr<IContentSource> BytesSource(uint64_t size, std::function<std::vector<uint8_t>()> make);

// The journal's file name in the game folder.
inline constexpr const char* kJournalName = ".tarvolians-patch.journal";

enum class TRecoveryOutcome { kNothing, kFinished, kUndone };
struct TRecovery {
  TRecoveryOutcome outcome = TRecoveryOutcome::kNothing;
  TUpdateKind kind = TUpdateKind::kPatch;
};

// Whether the game folder holds the journal of an interrupted update.
bool HasInterruptedUpdate(const std::string& game_folder);

// Finishes or undoes the interrupted update whose journal is in the game
// folder. `targets` are the files an update of this program may change
// (relative paths): a journal naming another, or not in the shape this
// program writes, is refused as corrupt. Throws ECorruptData for such a
// journal, EUpdateFailed (kInterrupted) when the update can neither be
// finished nor undone (the journal stays).
TRecovery RecoverInterruptedUpdate(const std::string& game_folder, const std::set<std::string>& targets);

// The whole of a journal or manifest at `path`: ECorruptData when it holds
// more than `max_bytes` (the file is not read), EPlatformError when it
// cannot be read.
std::vector<uint8_t> ReadRecordsFile(const std::string& path, uint64_t max_bytes);

// The content of a file of the game folder, as the journal records it;
// nullopt when there is no plain file at `path` (framework form).
std::optional<TContentId> ContentOf(const std::string& path);

}  // namespace xan

// Running, undoing and recovering updates of the game folder.
#include "installer/file_update.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "archive/data_big_file.h"
#include "core/checksum.h"
#include "core/debug_hook.h"
#include "platform/host_commit.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"

namespace xan {
namespace {

constexpr size_t kPieceSize = 1024 * 1024;
// The journal is rewritten through this fixed name, so that a crash while
// it is written leaves nothing the next run does not know.
constexpr const char* kJournalStaging = ".tarvolians-patch.journal.new";
// Every temporary name of an update starts so (a dot name: out of
// ordinary listings).
constexpr const char* kTemporaryPrefix = ".~xan";
// Room for the journal and the folders' own blocks.
constexpr uint64_t kSpaceMargin = 64 * 1024;

std::string FolderOf(const std::string& relative) {
  const size_t slash = relative.rfind('\\');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string FileNameOf(const std::string& relative) {
  const size_t slash = relative.rfind('\\');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// A name in the same folder as `relative`.
std::string Beside(const std::string& relative, const std::string& name) {
  const std::string folder = FolderOf(relative);
  return folder.empty() ? name : folder + "\\" + name;
}

bool IsTemporaryName(const std::string& relative) {
  return FileNameOf(relative).rfind(kTemporaryPrefix, 0) == 0;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " Mo"; }

// What the player reads about a failed update, by kind.
const char* NotDone(TUpdateKind kind) {
  switch (kind) {
    case TUpdateKind::kPatch: return "Le patch n'a pas \xE9t\xE9 appliqu\xE9";     // appliqué
    case TUpdateKind::kRestore: return "Le patch n'a pas \xE9t\xE9 annul\xE9";     // annulé
    case TUpdateKind::kRepair: return "La r\xE9paration n'a pas \xE9t\xE9 faite";  // réparation, été
  }
  return "";
}

std::string FailureText(TUpdateKind kind, const std::string& path, const std::string& reason,
                        EUpdateFailed::TState state) {
  // Erreur grave, impossible de mettre à jour "…" : …
  std::string text = "Erreur grave, impossible de mettre \xE0 jour \"" + path + "\" : " + reason + ". ";
  switch (state) {
    case EUpdateFailed::TState::kUnchanged:
      // … ; aucun fichier du jeu n'a été modifié.
      return text + NotDone(kind) + " ; aucun fichier du jeu n'a \xE9t\xE9 modifi\xE9.";
    case EUpdateFailed::TState::kUndone:
      // … : les fichiers déjà remplacés ont été remis comme avant.
      return text + NotDone(kind) +
             " : les fichiers d\xE9j\xE0 remplac\xE9s ont \xE9t\xE9 remis comme avant.";
    case EUpdateFailed::TState::kInterrupted:
      // L'opération est inachevée : relancez le programme pour la terminer ou l'annuler.
      return text + "L'op\xE9ration est inachev\xE9"
                    "e : relancez le programme pour la terminer ou l'annuler.";
  }
  return text;
}

std::string ReasonOf(const EPlatformError& error) {
  return error.error_number() != 0 ? host::ErrorText(error.error_number()) : std::string(error.what());
}

// Counts the bytes a run reads and writes.
class TProgressCount {
 public:
  TProgressCount(const TUpdateProgress& report, uint64_t total) : report_(report), total_(total) {}
  void Add(int64_t bytes) {
    done_ = static_cast<uint64_t>(static_cast<int64_t>(done_) + bytes);
    if (report_) report_(std::min(done_, total_), total_);
  }

 private:
  const TUpdateProgress& report_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// Reads a whole file, handing each piece on; returns its content.
TContentId ReadFile(const std::string& path, const std::function<void(std::span<const uint8_t>)>& each) {
  host::THostFile file = host::OpenForReading(path);
  std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
  TContentId content;
  content.checksum = kChecksumStart;
  while (const size_t got = file.Read(buffer.get(), kPieceSize)) {
    const std::span<const uint8_t> piece(buffer.get(), got);
    content.checksum = UpdateChecksum(content.checksum, piece.data(), piece.size());
    content.size += got;
    if (each) each(piece);
  }
  return content;
}

bool Exists(const std::string& path) {
  host::TEntryInfo info;
  return host::EntryInfo(path, info) && info.exists;
}

// Removes a name the update made; a missing one is fine.
bool RemoveIfPresent(const std::string& path) {
  if (host::RemoveEntry(path) || errno == ENOENT) return true;
  CoreDebugLine("Mise \xE0 jour : impossible de supprimer " + path + " : " + host::ErrorText(errno));
  return false;
}

// A new file written and still open, with what its flush gives it.
struct TWrittenFile {
  host::THostFile file;
  uint32_t mode = 0;
  std::optional<struct timespec> modified;
  TContentId content;
};

// Writes a new file at `path` from `source`, starting the disk on each
// piece; FlushWritten finishes it. Throws EPlatformError (the sink) or
// ECorruptData (the source).
TWrittenFile WriteNewFileUnflushed(const std::string& path, IContentSource& source, uint32_t mode,
                                   TProgressCount* progress) {
  class TFileSink : public IEntrySink {
   public:
    TFileSink(host::THostFile& file, TProgressCount* progress) : file_(file), progress_(progress) {}
    void Write(std::span<const uint8_t> piece) override {
      file_.Write(piece.data(), piece.size());
      host::StartWriteBack(file_, written_, piece.size());
      written_ += piece.size();
      if (progress_ != nullptr) progress_->Add(static_cast<int64_t>(piece.size()));
    }
    void Restart() override {
      file_.Seek(0, host::SeekOrigin::kBegin);
      file_.SetSize(0);
      if (progress_ != nullptr) progress_->Add(-static_cast<int64_t>(written_));
      written_ = 0;
    }
    uint64_t written() const { return written_; }

   private:
    host::THostFile& file_;
    TProgressCount* progress_;
    uint64_t written_ = 0;
  };
  TWrittenFile written{
      host::CreateNewFile(path), source.Mode().value_or(mode), source.ModificationTime(), {}};
  TFileSink sink(written.file, progress);
  written.content.checksum = source.WriteTo(sink);
  written.content.size = sink.written();
  return written;
}

// Gives a written file its mode and time, flushes it to disk and closes
// it. Throws EPlatformError.
void FlushWritten(TWrittenFile& written) {
  if (written.modified) {
    host::FlushFile(written.file, written.mode, *written.modified);
  } else {
    host::FlushFile(written.file, written.mode);
  }
  written.file.Close();
}

// Writes a new file at `path` from `source` and flushes it.
TContentId WriteNewFile(const std::string& path, IContentSource& source, uint32_t mode,
                        TProgressCount* progress) {
  TWrittenFile written = WriteNewFileUnflushed(path, source, mode, progress);
  FlushWritten(written);
  return written.content;
}

// Flushes each folder once.
bool SyncFolders(const std::string& game_folder, const std::vector<std::string>& relative_paths) {
  std::set<std::string> folders;
  for (const std::string& relative : relative_paths) folders.insert(FolderOf(relative));
  bool synced = true;
  for (const std::string& folder : folders) {
    const std::string path = folder.empty() ? game_folder : game_folder + "\\" + folder;
    // A folder that is not there holds nothing to flush.
    if (!host::SyncFolder(path) && errno != ENOENT) {
      CoreDebugLine("Mise \xE0 jour : impossible de vider " + path + " : " + host::ErrorText(errno));
      synced = false;
    }
  }
  return synced;
}

// A second name for a file's content: a hard link, or else a copy with
// the same permissions and last-write time.
void KeepCopy(const std::string& from, const std::string& to, const TContentId& expected) {
  if (host::LinkEntry(from, to)) return;
  const int link_error = errno;
  // No hard links on this file system, none across file systems, too many,
  // or not allowed for this user: a copy will do.
  if (link_error != EXDEV && link_error != EPERM && link_error != ENOTSUP && link_error != EMLINK &&
      link_error != EACCES) {
    throw EPlatformError(action_texts::kCannotCreateFile, to, link_error);
  }
  std::unique_ptr<IContentSource> copy = FileCopySource(from, expected);
  WriteNewFile(to, *copy, 0600, nullptr);
}

void WriteJournal(const std::string& game_folder, const TJournal& journal) {
  const std::string staging = game_folder + "\\" + kJournalStaging;
  RemoveIfPresent(staging);
  const std::vector<uint8_t> bytes = EncodeJournal(journal);
  host::THostFile file = host::CreateNewFile(staging);
  file.Write(bytes.data(), bytes.size());
  host::FlushFile(file, host::DefaultFileMode() & 0644);
  file.Close();
  if (!host::RenameEntry(staging, game_folder + "\\" + kJournalName)) {
    throw EPlatformError(action_texts::kCannotCreateFile, game_folder + "\\" + kJournalName, errno);
  }
  if (!host::SyncFolder(game_folder))
    throw EPlatformError(action_texts::kCannotSyncFolder, game_folder, errno);
}

// Removes the journal: the update is over.
bool RemoveJournal(const std::string& game_folder) {
  if (!RemoveIfPresent(game_folder + "\\" + kJournalStaging) ||
      !RemoveIfPresent(game_folder + "\\" + kJournalName)) {
    return false;
  }
  // The journal's removal is the last step: a folder flush that fails
  // here only means a power cut could bring the journal back, and the
  // next run would then find every step done and remove it again.
  if (!host::SyncFolder(game_folder)) {
    CoreDebugLine("Mise \xE0 jour : dossier non vid\xE9 apr\xE8s le journal : " + host::ErrorText(errno));
  }
  return true;
}

// Undoing and finishing, from a journal and which of its steps are done.
class TJournalWork {
 public:
  TJournalWork(std::string game_folder, const TJournal& journal)
      : folder_(std::move(game_folder)), journal_(journal) {}

  std::string Path(const std::string& relative) const { return folder_ + "\\" + relative; }

  // Puts back the old content of every committed step and removes all the
  // update made. True when the folder is as it was and the journal gone;
  // false leaves the journal (and what could not be undone) for the next run.
  bool Undo(const std::vector<bool>& committed) {
    const std::vector<TJournalStep>& steps = journal_.steps;
    // Every kept content is checked first, so that a failure never leaves
    // a folder half undone.
    for (size_t i = 0; i < steps.size(); ++i) {
      if (committed[i] && steps[i].existed && ContentOf(Path(steps[i].keep)) != steps[i].old_content) {
        CoreDebugLine("Mise \xE0 jour : ancien contenu perdu : " + Path(steps[i].keep));
        return false;
      }
    }
    bool undone = true;
    std::vector<std::string> touched;
    for (size_t i = steps.size(); i-- > 0;) {
      if (!committed[i]) continue;
      try {
        UndoStep(steps[i]);
        touched.push_back(steps[i].target);
      } catch (const EXanError& error) {
        CoreDebugLine(std::string("Mise \xE0 jour : ") + error.what());
        undone = false;
      }
    }
    if (!undone || !SyncFolders(folder_, touched)) return false;
    return RemoveLeftovers() && RemoveJournal(folder_);
  }

  // Commits the steps not yet committed, in order. Throws EPlatformError
  // naming the target of the step that failed, after which `committed`
  // tells what is done.
  void Complete(std::vector<bool>& committed) {
    const std::vector<TJournalStep>& steps = journal_.steps;
    std::vector<std::string> touched;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (committed[i]) continue;
      const TJournalStep& step = steps[i];
      const bool renamed = step.staged.empty() ? host::RenameEntry(Path(step.target), Path(step.keep))
                                               : host::RenameEntry(Path(step.staged), Path(step.target));
      if (!renamed) {
        throw EPlatformError(action_texts::kCannotRenameFile, Path(step.target), errno);
      }
      committed[i] = true;
      touched.push_back(step.target);
    }
    if (!SyncFolders(folder_, touched)) throw EPlatformError(action_texts::kCannotSyncFolder, folder_, errno);
  }

  // After every step is committed: removes what was kept only for the
  // update, then the journal. False leaves the journal for the next run.
  bool Finish() {
    bool removed = true;
    std::vector<std::string> touched;
    for (const TJournalStep& step : journal_.steps) {
      if (!step.existed || step.keep_is_backup) continue;
      removed = RemoveIfPresent(Path(step.keep)) && removed;
      touched.push_back(step.keep);
    }
    // The journal goes only once the removals are on disk.
    return removed && SyncFolders(folder_, touched) && RemoveJournal(folder_);
  }

 private:
  void UndoStep(const TJournalStep& step) {
    const std::string target = Path(step.target);
    if (!step.existed) {
      if (!host::RemoveEntry(target) && errno != ENOENT) {
        throw EPlatformError("Impossible de supprimer le fichier", target, errno);
      }
      return;
    }
    std::string restored = Path(step.keep);
    if (step.keep_is_backup && step.keep_existed) {
      // The backup folder kept another copy there before: leave this one.
      // The new file's temporary name is free again once committed.
      restored = Path(step.staged.empty() ? step.keep_staged : step.staged);
      RemoveIfPresent(restored);
      KeepCopy(Path(step.keep), restored, step.old_content);
    }
    if (!host::RenameEntry(restored, target))
      throw EPlatformError(action_texts::kCannotRenameFile, target, errno);
  }

  // Whether `keep` holds the target's content under a second name, so
  // that removing it loses nothing.
  bool IsSecondName(const TJournalStep& step) const {
    host::TEntryInfo keep;
    host::TEntryInfo target;
    if (!host::EntryInfo(Path(step.keep), keep) || !host::EntryInfo(Path(step.target), target)) return false;
    if (!keep.exists) return false;
    if (host::SameFile(keep, target)) return true;
    return ContentOf(Path(step.keep)) == step.old_content && ContentOf(Path(step.target)) == step.old_content;
  }

  bool RemoveLeftovers() {
    bool removed = true;
    std::vector<std::string> touched;
    for (const TJournalStep& step : journal_.steps) {
      for (const std::string* name : {&step.staged, &step.keep_staged}) {
        if (name->empty()) continue;
        removed = RemoveIfPresent(Path(*name)) && removed;
        touched.push_back(*name);
      }
      // A backup this update made, or a temporary name it kept the old
      // content under, goes when the target still holds that content.
      const bool made_here = step.keep_is_backup ? !step.keep_existed : true;
      if (step.existed && made_here && Exists(Path(step.keep))) {
        if (IsSecondName(step)) {
          removed = RemoveIfPresent(Path(step.keep)) && removed;
          touched.push_back(step.keep);
        } else {
          CoreDebugLine("Mise \xE0 jour : copie laiss\xE9"
                        "e en place : " +
                        Path(step.keep));
          removed = false;
        }
      }
    }
    if (!SyncFolders(folder_, touched)) removed = false;
    for (auto folder = journal_.created_folders.rbegin(); folder != journal_.created_folders.rend();
         ++folder) {
      // A folder someone else put files in meanwhile stays.
      if (!host::RemoveDirectory(Path(*folder)) && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
        CoreDebugLine("Mise \xE0 jour : dossier laiss\xE9 : " + Path(*folder) + " : " +
                      host::ErrorText(errno));
      }
    }
    return removed;
  }

  std::string folder_;
  const TJournal& journal_;
};

// ---- Content sources ------------------------------------------------------------

class TArchiveEntrySource : public IContentSource {
 public:
  TArchiveEntrySource(TDataBigFile& archive, const TSuperFileInfo& entry)
      : archive_(archive), entry_(entry) {}
  uint64_t Size() const override { return static_cast<uint64_t>(std::max(0, entry_.SizeNonCompressed())); }
  uint32_t WriteTo(IEntrySink& sink) override { return StreamEntryContent(archive_, entry_, sink); }

 private:
  TDataBigFile& archive_;
  const TSuperFileInfo& entry_;
};

class TFileCopySource : public IContentSource {
 public:
  TFileCopySource(std::string path, const TContentId& expected)
      : path_(std::move(path)), expected_(expected) {
    host::TEntryInfo info;
    if (host::EntryInfo(path_, info) && info.exists) mode_ = info.mode;
    struct timespec modified;
    if (host::ModificationTime(path_, modified)) modified_ = modified;
  }
  uint64_t Size() const override { return expected_.size; }
  uint32_t WriteTo(IEntrySink& sink) override {
    const TContentId found = ReadFile(path_, [&](std::span<const uint8_t> piece) { sink.Write(piece); });
    if (found != expected_) {
      // Le fichier "…" a changé : …
      throw ECorruptData("Le fichier \"" + path_ + "\" a chang\xE9 : " + std::to_string(found.size) +
                         " octets au lieu de " + std::to_string(expected_.size) +
                         " ou somme de contr\xF4le diff\xE9rente");
    }
    return found.checksum;
  }
  std::optional<uint32_t> Mode() const override { return mode_; }
  std::optional<struct timespec> ModificationTime() const override { return modified_; }

 private:
  std::string path_;
  TContentId expected_;
  std::optional<uint32_t> mode_;
  std::optional<struct timespec> modified_;
};

class TBytesSource : public IContentSource {
 public:
  TBytesSource(uint64_t size, std::function<std::vector<uint8_t>()> make)
      : size_(size), make_(std::move(make)) {}
  uint64_t Size() const override { return size_; }
  uint32_t WriteTo(IEntrySink& sink) override {
    const std::vector<uint8_t> bytes = make_();
    sink.Write(bytes);
    return ChecksumOf(bytes);
  }

 private:
  uint64_t size_;
  std::function<std::vector<uint8_t>()> make_;
};

}  // namespace

// ---- Errors ---------------------------------------------------------------------

EUpdateFailed::EUpdateFailed(TUpdateKind kind, const std::string& path, const std::string& reason,
                             TState state)
    : EXanError(FailureText(kind, path, reason, state)), state_(state) {}

EBackupFailed::EBackupFailed(std::string file_name, std::string folder, int error_number)
    : EXanError("Sauvegarde de \"" + file_name + "\" dans \"" + folder +
                "\" : " + host::ErrorText(error_number)),
      file_name_(std::move(file_name)),
      folder_(std::move(folder)) {}

ENotEnoughSpace::ENotEnoughSpace(const TSpaceNeed& shortage)
    // Espace disque insuffisant pour "…" : il faut … , il reste ….
    : EXanError("Espace disque insuffisant pour \"" + shortage.folder + "\" : il faut " +
                Megabytes(shortage.needed) + ", il reste " + Megabytes(shortage.available) + "."),
      shortage_(shortage) {}

// ---- Sources --------------------------------------------------------------------

std::unique_ptr<IContentSource> ArchiveEntrySource(TDataBigFile& archive, const TSuperFileInfo& entry) {
  return std::make_unique<TArchiveEntrySource>(archive, entry);
}

std::unique_ptr<IContentSource> FileCopySource(const std::string& path, const TContentId& expected) {
  return std::make_unique<TFileCopySource>(path, expected);
}

std::unique_ptr<IContentSource> BytesSource(uint64_t size, std::function<std::vector<uint8_t>()> make) {
  return std::make_unique<TBytesSource>(size, std::move(make));
}

std::optional<TContentId> ContentOf(const std::string& path) {
  host::TEntryInfo info;
  if (!host::EntryInfo(path, info) || !info.exists || !info.is_regular) return std::nullopt;
  return ReadFile(path, {});
}

// ---- The update -----------------------------------------------------------------

struct TFileUpdate::TStep {
  std::string target;
  std::unique_ptr<IContentSource> content;  // null: the step removes the target
  std::string backup;                       // "" : kept under a temporary name
  uint32_t mode = 0;
  bool skipped = false;  // removes a file that is not there
};

TFileUpdate::TFileUpdate(std::string game_folder, TUpdateKind kind)
    : game_folder_(std::move(game_folder)), kind_(kind) {}

TFileUpdate::~TFileUpdate() = default;

void TFileUpdate::Replace(const std::string& target, std::unique_ptr<IContentSource> content,
                          const std::string& backup) {
  steps_.push_back(TStep{target, std::move(content), backup});
  examined_ = false;
}

void TFileUpdate::Remove(const std::string& target) {
  steps_.push_back(TStep{target, nullptr, ""});
  examined_ = false;
}

void TFileUpdate::Examine() {
  if (examined_) return;
  records_.clear();
  created_folders_.clear();
  const std::string token = host::UnpredictableName(kTemporaryPrefix);
  const auto plan_folder = [&](const std::string& folder) {
    if (folder.empty() || host::DirectoryExists(game_folder_ + "\\" + folder)) return;
    if (std::find(created_folders_.begin(), created_folders_.end(), folder) == created_folders_.end()) {
      created_folders_.push_back(folder);
    }
  };
  for (size_t i = 0; i < steps_.size(); ++i) {
    TStep& step = steps_[i];
    const std::string path = game_folder_ + "\\" + step.target;
    host::TEntryInfo info;
    if (!host::EntryInfo(path, info)) {
      throw EUpdateFailed(kind_, path, host::ErrorText(errno), EUpdateFailed::TState::kUnchanged);
    }
    if (info.exists && !info.is_regular) {
      throw EUpdateFailed(kind_, path, host::ErrorText(info.is_directory ? EISDIR : ELOOP),
                          EUpdateFailed::TState::kUnchanged);
    }
    step.skipped = step.content == nullptr && !info.exists;
    TJournalStep record;
    record.target = step.target;
    record.existed = info.exists;
    record.old_content.size = info.size;
    const std::string index = std::to_string(i);
    if (step.content != nullptr) {
      record.staged = Beside(step.target, token + "n" + index);
      record.new_content.size = step.content->Size();
      plan_folder(FolderOf(step.target));
    }
    if (!step.backup.empty()) plan_folder(FolderOf(step.backup));
    if (info.exists) {
      if (!step.backup.empty()) {
        record.keep = step.backup;
        record.keep_is_backup = true;
        record.keep_staged = Beside(step.backup, token + "b" + index);
        record.keep_existed = Exists(game_folder_ + "\\" + step.backup);
      } else {
        record.keep = Beside(step.target, token + "k" + index);
      }
    }
    step.mode = info.exists ? info.mode : host::DefaultFileMode();
    records_.push_back(std::move(record));
  }
  examined_ = true;
}

std::vector<TPlannedStep> TFileUpdate::Plan() {
  Examine();
  std::vector<TPlannedStep> planned;
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].skipped) continue;
    const TJournalStep& record = records_[i];
    planned.push_back(TPlannedStep{record.target, record.existed, steps_[i].content == nullptr,
                                   record.old_content.size, record.new_content.size,
                                   record.keep_is_backup ? record.keep : std::string()});
  }
  return planned;
}

uint64_t TFileUpdate::SpaceNeeded() {
  uint64_t needed = 0;
  for (const TSpaceNeed& need : SpaceNeeds()) needed += need.needed;
  return needed;
}

std::vector<TSpaceNeed> TFileUpdate::SpaceNeeds() {
  Examine();
  struct TNeed {
    std::string folder;
    host::TDiskSpace space;
    uint64_t bytes = kSpaceMargin;
  };
  std::map<uint64_t, TNeed> needs;  // by file system
  const auto add = [&](const std::string& relative, uint64_t bytes) {
    const std::string folder = game_folder_ + (FolderOf(relative).empty() ? "" : "\\" + FolderOf(relative));
    host::TDiskSpace space;
    if (!host::DiskSpaceOf(folder, space)) return;  // unknown: the writes will tell
    TNeed& need = needs.try_emplace(space.file_system, TNeed{folder, space}).first->second;
    const uint64_t block = std::max<uint64_t>(space.block_size, 1);
    need.bytes += (bytes + block - 1) / block * block + block;
  };
  for (size_t i = 0; i < steps_.size(); ++i) {
    const TJournalStep& record = records_[i];
    if (steps_[i].skipped) continue;
    if (steps_[i].content != nullptr) add(record.target, record.new_content.size);
    if (record.existed) add(record.keep, record.old_content.size);
  }
  std::vector<TSpaceNeed> all;
  for (const auto& [file_system, need] : needs)
    all.push_back({need.folder, need.bytes, need.space.free_bytes});
  return all;
}

// One run: the journal, the staging, the backups, the renames.
class TFileUpdate::TRun {
 public:
  TRun(TFileUpdate& update, const TUpdateProgress& progress)
      : update_(update), progress_(progress, TotalBytes(update)), work_(update.game_folder_, journal_) {}

  void Go() {
    journal_.kind = update_.kind_;
    journal_.phase = TUpdatePhase::kPreparing;
    for (size_t i = 0; i < update_.steps_.size(); ++i) {
      if (!update_.steps_[i].skipped) active_.push_back(i);
    }
    ReadOldContents();
    for (const size_t i : active_) journal_.steps.push_back(update_.records_[i]);
    journal_.created_folders = update_.created_folders_;
    Prepare();
    Commit();
  }

 private:
  static uint64_t TotalBytes(const TFileUpdate& update) {
    uint64_t total = 0;
    for (size_t i = 0; i < update.steps_.size(); ++i) {
      if (update.steps_[i].skipped) continue;
      if (update.records_[i].existed) total += update.records_[i].old_content.size;
      if (update.steps_[i].content != nullptr) total += update.records_[i].new_content.size;
    }
    return total;
  }

  std::string Path(const std::string& relative) const { return update_.game_folder_ + "\\" + relative; }

  void ReadOldContents() {
    for (const size_t i : active_) {
      TJournalStep& record = update_.records_[i];
      if (!record.existed) continue;
      try {
        record.old_content = ReadFile(Path(record.target), [&](std::span<const uint8_t> piece) {
          progress_.Add(static_cast<int64_t>(piece.size()));
        });
      } catch (const EPlatformError& error) {
        throw EUpdateFailed(update_.kind_, Path(record.target), ReasonOf(error),
                            EUpdateFailed::TState::kUnchanged);
      }
    }
  }

  // Everything before the first rename. Any failure removes what was made.
  void Prepare() {
    std::string& current = current_;
    current = update_.game_folder_;
    try {
      WriteJournal(update_.game_folder_, journal_);
      // Every new file is written before any is flushed: the disk takes
      // one file while the next is made, and each flush then finds most
      // of its file written.
      std::vector<std::pair<std::string, TWrittenFile>> written;  // with the target's path
      for (size_t n = 0; n < active_.size(); ++n) {
        const size_t i = active_[n];
        TStep& step = update_.steps_[i];
        if (step.content == nullptr) continue;
        TJournalStep& record = update_.records_[i];
        current = Path(record.target);
        if (!FolderOf(record.target).empty()) CreateFolders();
        written.emplace_back(
            current, WriteNewFileUnflushed(Path(record.staged), *step.content, step.mode, &progress_));
        record.new_content = written.back().second.content;
        journal_.steps[n].new_content = record.new_content;
      }
      for (auto& [target, file] : written) {
        current = target;
        FlushWritten(file);
      }
      written.clear();
      current = update_.game_folder_;
      MakeKeeps();
      // Every new file and backup on disk, names included, before the
      // journal says the renames may begin. Writing the journal flushes
      // the game folder itself; the others are flushed here.
      std::vector<std::string> made;
      for (const TJournalStep& record : journal_.steps) {
        for (const std::string* name : {&record.staged, &record.keep}) {
          if (!name->empty() && !FolderOf(*name).empty()) made.push_back(*name);
        }
      }
      if (!SyncFolders(update_.game_folder_, made)) {
        throw EPlatformError(action_texts::kCannotSyncFolder, update_.game_folder_, errno);
      }
      journal_.phase = TUpdatePhase::kCommitting;
      WriteJournal(update_.game_folder_, journal_);
    } catch (const EPlatformError& error) {
      CoreDebugLine(error.what());
      const bool undone = UndoPreparation();
      throw EUpdateFailed(update_.kind_, current, ReasonOf(error),
                          undone ? EUpdateFailed::TState::kUnchanged : EUpdateFailed::TState::kInterrupted);
    } catch (...) {
      // A damaged content (ECorruptData), a backup that cannot be made
      // (EBackupFailed) or anything else: the same clean-up, the error as is.
      UndoPreparation();
      throw;
    }
  }

  void CreateFolders() {
    if (folders_created_) return;
    for (const std::string& folder : journal_.created_folders) {
      if (host::CreateFolder(Path(folder))) continue;
      int error_number = errno;
      if (error_number == EEXIST) {
        if (host::DirectoryExists(Path(folder))) continue;
        error_number = ENOTDIR;  // a file has the folder's name
      }
      // The folder was there to take backups: their failure, as such.
      for (const TJournalStep& record : journal_.steps) {
        if (record.keep_is_backup && FolderOf(record.keep) == folder) {
          throw EBackupFailed(FileNameOf(record.target), Path(folder), error_number);
        }
      }
      throw EPlatformError("Impossible de cr\xE9"
                           "er le dossier",
                           Path(folder), error_number);
    }
    // Their entries reach the disk with the game folder's next flush, when
    // the journal is written again, before anything depends on them.
    folders_created_ = true;
  }

  // The backups, and the second names kept for the temporary copies.
  void MakeKeeps() {
    CreateFolders();
    for (const TJournalStep& record : journal_.steps) {
      if (!record.existed || (!record.keep_is_backup && record.staged.empty())) continue;
      const std::string target = Path(record.target);
      current_ = target;
      try {
        if (record.keep_is_backup) {
          KeepCopy(target, Path(record.keep_staged), record.old_content);
          if (!host::SyncFile(Path(record.keep_staged))) {
            throw EPlatformError(action_texts::kCannotWriteFile, Path(record.keep_staged), errno);
          }
          if (!host::RenameEntry(Path(record.keep_staged), Path(record.keep))) {
            throw EPlatformError(action_texts::kCannotRenameFile, Path(record.keep), errno);
          }
        } else {
          KeepCopy(target, Path(record.keep), record.old_content);
        }
      } catch (const EPlatformError& error) {
        if (!record.keep_is_backup) throw;
        throw EBackupFailed(FileNameOf(record.target), Path(FolderOf(record.keep)), error.error_number());
      }
    }
  }

  bool UndoPreparation() {
    const bool undone = work_.Undo(std::vector<bool>(journal_.steps.size(), false));
    if (!undone) CoreDebugLine("Mise \xE0 jour : nettoyage incomplet, le journal reste");
    return undone;
  }

  void Commit() {
    std::vector<bool> committed(journal_.steps.size(), false);
    try {
      work_.Complete(committed);
    } catch (const EPlatformError& error) {
      CoreDebugLine(error.what());
      const bool undone = work_.Undo(committed);
      throw EUpdateFailed(update_.kind_, error.path().empty() ? update_.game_folder_ : error.path(),
                          ReasonOf(error),
                          undone ? EUpdateFailed::TState::kUndone : EUpdateFailed::TState::kInterrupted);
    }
    if (!work_.Finish()) {
      // Every file is in place; the next run removes what is left.
      CoreDebugLine("Mise \xE0 jour : termin\xE9"
                    "e, nettoyage laiss\xE9 \xE0 la prochaine ex\xE9"
                    "cution");
    }
  }

  TFileUpdate& update_;
  TProgressCount progress_;
  TJournal journal_;
  TJournalWork work_;
  std::vector<size_t> active_;  // the steps not skipped, in order
  bool folders_created_ = false;
  std::string current_;  // the file a failure is about
};

void TFileUpdate::Run(const TUpdateProgress& progress) {
  Examine();
  for (const TSpaceNeed& need : SpaceNeeds()) {
    if (need.needed > need.available) throw ENotEnoughSpace(need);
  }
  TRun(*this, progress).Go();
}

// ---- Recovery -------------------------------------------------------------------

bool HasInterruptedUpdate(const std::string& game_folder) {
  return Exists(game_folder + "\\" + kJournalName);
}

namespace {

// The journal must name only what an update of this program touches.
void CheckJournalShape(const TJournal& journal, const std::set<std::string>& targets) {
  for (const TJournalStep& step : journal.steps) {
    const bool known_target = targets.contains(step.target);
    const bool temporaries_ok = (step.staged.empty() || IsTemporaryName(step.staged)) &&
                                (step.keep_staged.empty() || IsTemporaryName(step.keep_staged)) &&
                                (step.keep.empty() || step.keep_is_backup || IsTemporaryName(step.keep));
    const bool backup_ok = !step.keep_is_backup ||
                           (FileNameOf(step.keep) == FileNameOf(step.target) && !FolderOf(step.keep).empty());
    if (!known_target || !temporaries_ok || !backup_ok) {
      throw ECorruptData("journal : \xE9tape inconnue pour \"" + step.target + "\"");
    }
  }
}

}  // namespace

std::vector<uint8_t> ReadRecordsFile(const std::string& path, uint64_t max_bytes) {
  host::THostFile file = host::OpenForReading(path);
  // The game folder may be writable by others: a planted file of any size
  // must not decide how much is allocated.
  const int64_t size = file.Size();
  if (size < 0 || static_cast<uint64_t>(size) > max_bytes) {
    throw ECorruptData("fichier de " + std::to_string(size) + " octets, au plus " +
                       std::to_string(max_bytes) + " attendus");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.ReadExact(bytes.data(), bytes.size());
  return bytes;
}

TRecovery RecoverInterruptedUpdate(const std::string& game_folder, const std::set<std::string>& targets) {
  const std::string path = game_folder + "\\" + kJournalName;
  TRecovery recovery;
  if (!Exists(path)) {
    // A crash while the first journal was written: nothing else was made.
    RemoveIfPresent(game_folder + "\\" + kJournalStaging);
    return recovery;
  }
  TJournal journal;
  try {
    journal = DecodeJournal(ReadRecordsFile(path, kMaxJournalBytes));
  } catch (const ECorruptData& error) {
    throw ECorruptData("Journal \"" + path + "\" illisible : " + error.what());
  }
  CheckJournalShape(journal, targets);
  recovery.kind = journal.kind;
  TJournalWork work(game_folder, journal);
  std::vector<bool> committed(journal.steps.size(), false);
  bool finishable = journal.phase == TUpdatePhase::kCommitting;
  if (finishable) {
    for (size_t i = 0; i < journal.steps.size(); ++i) {
      const TJournalStep& step = journal.steps[i];
      if (step.staged.empty()) {
        // Removed: renamed to its kept name, which only finishing removes.
        committed[i] = !Exists(work.Path(step.target));
      } else {
        const bool staged_there = Exists(work.Path(step.staged));
        committed[i] = !staged_there && ContentOf(work.Path(step.target)) == step.new_content;
        finishable = finishable && (committed[i] ||
                                    (staged_there && ContentOf(work.Path(step.staged)) == step.new_content));
      }
    }
  }
  const std::string where = game_folder;
  if (finishable) {
    try {
      work.Complete(committed);
    } catch (const EPlatformError& error) {
      throw EUpdateFailed(journal.kind, error.path(), ReasonOf(error), EUpdateFailed::TState::kInterrupted);
    }
    if (!work.Finish()) {
      throw EUpdateFailed(journal.kind, where, host::ErrorText(errno), EUpdateFailed::TState::kInterrupted);
    }
    recovery.outcome = TRecoveryOutcome::kFinished;
  } else {
    if (!work.Undo(committed)) {
      throw EUpdateFailed(journal.kind, where, "l'ancien contenu d'un fichier manque",
                          EUpdateFailed::TState::kInterrupted);
    }
    recovery.outcome = TRecoveryOutcome::kUndone;
  }
  return recovery;
}

}  // namespace xan

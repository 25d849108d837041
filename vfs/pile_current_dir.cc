// The current-directory stack and the disk table's file operations.
#include "vfs/pile_current_dir.h"

#include <cerrno>

#include "core/file_utils.h"
#include "core/new_string_list.h"
#include "platform/errors.h"
#include "platform/host_fs.h"

namespace xan {
namespace {

// Installed as the framework's file creator: the null that CreateFileAt answers for an empty name
// becomes ECallerError, so writers get a stream or an exception.
std::unique_ptr<TStream> CreateThroughPile(std::string_view path) {
  std::unique_ptr<TFileStream> file = PileCurrentDir().CreateFileAt(path);
  // Nom de fichier vide : rien à créer.
  if (file == nullptr)
    throw ECallerError("Nom de fichier vide : rien \xE0 cr\xE9"
                       "er.");
  return file;
}

}  // namespace

XAN_IMPLEMENT_CLASS(TPileCurrentDir)

TPileCurrentDir::TPileCurrentDir() : saved_dirs_(new TNewStringList()) { SetFileCreator(&CreateThroughPile); }

TPileCurrentDir& PileCurrentDir() { return *EnsureSingleton<TPileCurrentDir>(); }

void TPileCurrentDir::PushCurrentDir(std::string_view folder) {
  const std::string current = host::CurrentDirectory();
  if (!host::SetCurrentDirectory(folder)) {
    throw EPlatformError("Impossible d'entrer dans le dossier", std::string(folder), errno);
  }
  // Saved only after the change succeeded, so a failed push leaves Depth unchanged.
  saved_dirs_->Add(current);
}

void TPileCurrentDir::PopCurrentDir() {
  if (saved_dirs_->IsEmpty()) {
    // Pile des dossiers courants vide : rien à restaurer.
    throw ECallerError("Pile des dossiers courants vide : rien \xE0 restaurer.");
  }
  // Last in, first out: two pushes need two pops to get back to the first directory.
  const std::string saved = saved_dirs_->Get(saved_dirs_->Count() - 1);
  // The entry is dropped before the restore is tried, so a failed restore still shortens the stack
  // by one.
  saved_dirs_->DeleteLast();
  if (!host::SetCurrentDirectory(saved)) {
    throw EPlatformError("Impossible de revenir au dossier", saved, errno);
  }
}

// The number of saved directories, one per push not yet popped.
int TPileCurrentDir::Depth() const { return saved_dirs_->Count(); }

TXanMemoryStreamPtr TPileCurrentDir::LoadFile(std::string_view name) const {
  TXanMemoryStreamPtr stream = MakeMemoryStream();
  stream->LoadFromFile(NormalizePath(name));
  return stream;
}

bool TPileCurrentDir::FileExistsAt(std::string_view name) const {
  return host::FileExists(NormalizePath(name));
}

int32_t TPileCurrentDir::FileAgeAt(std::string_view name) const {
  return FileDosDateTime(NormalizePath(name));
}

int32_t TPileCurrentDir::FileSizeAt(std::string_view name) const {
  return GetFileSizeByName(NormalizePath(name));
}

bool TPileCurrentDir::FolderExistsAt(std::string_view folder) const {
  return host::DirectoryExists(NormalizePath(folder));
}

std::unique_ptr<TFileStream> TPileCurrentDir::CreateFileAt(std::string_view name) const {
  // An empty name returns before any folder is made.
  if (name.empty()) return nullptr;
  const std::string path = NormalizePath(name);
  const std::string folder = FolderPart(path);
  // A bare file name has no folder part and skips folder creation.
  if (!folder.empty() && !host::CreateDirectories(folder)) {
    // Impossible de créer le dossier
    throw EPlatformError("Impossible de cr\xE9"
                         "er le dossier",
                         folder, errno);
  }
  // Cleared before opening, as kCreateAlways truncates an existing file and kDenyAll shuts out
  // other openers while it is written.
  ClearReadOnlyIfExists(path);
  return std::make_unique<TFileStream>(path, host::FileAccess::kReadWrite, host::FileShare::kDenyAll,
                                       host::FileDisposition::kCreateAlways);
}

void TPileCurrentDir::DestroyContent() {
  // Writers fall back to plain file creation once the stack is gone.
  SetFileCreator(nullptr);
  ::xan::FreeObject(saved_dirs_);
  saved_dirs_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan

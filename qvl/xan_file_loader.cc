// File loaders: preparing a request, reading twins, parsing sources and
// regenerating twins.
#include "qvl/xan_file_loader.h"

#include <algorithm>

#include "archive/data_big_file.h"
#include "core/collector.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "core/memory_allocators.h"
#include "core/new_list.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_writer.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "qvl/dependency_file.h"
#include "qvl/mem_qvl.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_database_save.h"
#include "vfs/cf_flags.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TNewXanFileLoader)
XAN_IMPLEMENT_CLASS(TNewXanFileLoaderQVL)
XAN_IMPLEMENT_CLASS(TXanFileLoader)
XAN_IMPLEMENT_CLASS(TXanFileLoaderQVL)
XAN_IMPLEMENT_CLASS(TXanFileLoaderQVL_NoDependency)
XAN_IMPLEMENT_CLASS(TXanFileLoaderQVL_NoQVLBinTxt)
XAN_IMPLEMENT_CLASS(TXanFileLoaderQVL_DependencyQVL)
XAN_IMPLEMENT_CLASS(TXanFileLoaderQVL_ZZGenInter)
XAN_IMPLEMENT_CLASS(TQVLBinToGenerate)
XAN_IMPLEMENT_CLASS(TQVLBinToGenerate_Vide)
XAN_IMPLEMENT_CLASS(TXanFileLoader_Utils)

namespace {

// The extension without its dot, or empty.
std::string_view ExtensionOf(std::string_view name) {
  // A dot before the last separator belongs to a folder, so "Dir.x\a" has no extension while
  // "Dir\a.qvl" gives "qvl".
  const size_t dot = name.rfind('.');
  const size_t separator = name.find_last_of("\\/");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) return {};
  return name.substr(dot + 1);
}

std::string BaseName(std::string_view name) {
  const std::string file = FileNamePart(name);
  const std::string_view extension = ExtensionOf(file);
  // Drops the extension and its dot: "Cartes\a.qvl" gives "a". A name without an extension is
  // returned whole.
  return extension.empty() ? file : file.substr(0, file.size() - extension.size() - 1);
}

bool FileRequired() {
  const TQVLDatabase_FileRequired* required = TQVLDatabase_FileRequired::Instance();
  // When there is no file-required singleton, files count as required.
  return required == nullptr || required->FQVLFileExistenceRequired;
}

int32_t SourceDate(std::string_view source) {
  TDirectoryManager* manager = TDirectoryManager::Instance();
  // The directory manager's age is used first. When there is no manager or the age is -1, the date
  // comes from the file on disk.
  const int32_t age = manager != nullptr ? manager->GetFileAge(source) : -1;
  return age != -1 ? age : FileDosDateTime(DataFilePath(source));
}

bool SourceExists(std::string_view source) {
  return MultiDat().HasFile(source) || host::FileExists(DataFilePath(source));
}

// The database's current file for the scope, as a load of `name` sees it.
class TCurrentFileScope {
 public:
  // Makes the request the database's current file, in the namespace of the name's folder. The
  // destructor puts back the previous current file, or clears it, also when the load throws.
  // Copying is deleted so that restore happens only once.
  TCurrentFileScope(TSuperXanObject* request, std::string_view name)
      : database_(*EnsureSingleton<TQVLDatabase>()),
        saved_file_(database_.current_file()),
        saved_folder_(database_.current_file_folder()) {
    database_.SetCurrentFile(request, FileNamespace(name));
  }
  ~TCurrentFileScope() {
    if (saved_file_ != nullptr) {
      database_.SetCurrentFile(saved_file_, saved_folder_);
    } else {
      database_.ClearCurrentFile();
    }
  }
  TCurrentFileScope(const TCurrentFileScope&) = delete;
  TCurrentFileScope& operator=(const TCurrentFileScope&) = delete;

 private:
  TQVLDatabase& database_;
  TSuperXanObject* saved_file_;
  std::string saved_folder_;
};

std::string TwinNameForMultiDat(std::string_view name) {
  return EnsureSingleton<TXanFileLoaderQVL>()->TwinPath(name);
}

}  // namespace

// ---- Requests --------------------------------------------------------------------

void TNewXanFileLoaderQVL::DestroyContent() {
  // Jobs and the load record belong to the request, so they are freed here when it is destroyed
  // before RunJobs has run.
  for (TQVLBinToGenerate* job : jobs) job->Free();
  jobs.clear();
  ::xan::FreeObject(load);
  load = nullptr;
  twin.reset();
  inherited::DestroyContent();
}

// ---- Base loader -----------------------------------------------------------------

std::string TXanFileLoader::TwinFolderPath(std::string_view name) const {
  const std::string folder = FolderPart(name);
  // "Data\Cartes\a.qvl" gives "Data\Cartes\zzGen\a", and TwinPath then appends ".qvlBin". "a.qvl"
  // gives "zzGen\a".
  const std::string tail = TwinFolderName() + "\\" + BaseName(name);
  return folder.empty() ? tail : folder + "\\" + tail;
}

std::string TXanFileLoader::TwinPath(std::string_view name) const {
  return TwinFolderPath(name) + "." + TwinExtension();
}

TXanMemoryStreamPtr TXanFileLoader::OpenTwin(const TNewXanFileLoader& request) const {
  TDirectoryManager* manager = TDirectoryManager::Instance();
  if (manager == nullptr)
    throw ECallerError("Pas de gestionnaire de r\xE9pertoires pour lire " + request.twin_path);
  return manager->OpenFile(request.twin_path);
}

void TXanFileLoader::Prepare(std::string_view name, TNewXanFileLoader& request, bool quick) {
  request.name = std::string(name);
  PrepareTwin(request, quick, nullptr);
}

void TXanFileLoader::PrepareWithStamp(std::string_view name, const TTwinStamp& stamp, bool quick,
                                      TNewXanFileLoader& request) {
  request.name = std::string(name);
  PrepareTwin(request, quick, &stamp);
}

bool TXanFileLoader::TwinIsCurrent(const TTwinStamp& twin, const TTwinStamp& wanted, bool quick) const {
  // A quick request whose files are not required accepts any twin, without looking at its stamp.
  if (quick && !FileRequired()) return true;
  if (twin.Signature() != wanted.Signature()) return false;
  // From here the signatures match. Dates decide only for a full request, on a loader that
  // compares dates, whose source has a date.
  if (quick || !CompareDates() || wanted.SourceDate() == kNoSourceDate) return true;
  if (twin.SourceDate() == kNoSourceDate) return false;
  // Both -1 cases are handled above, so the packed dates are compared as unsigned values. A twin
  // dated exactly like its source counts as current.
  return static_cast<uint32_t>(twin.SourceDate()) >= static_cast<uint32_t>(wanted.SourceDate());
}

void TXanFileLoader::PrepareTwin(TNewXanFileLoader& request, bool quick, const TTwinStamp* given_stamp) {
  // Release ends this transaction; in_collector_transaction records that it is open.
  EnsureSingleton<TXanGCTransactor>()->Begin();
  request.in_collector_transaction = true;
  request.loader = this;
  request.preparing = true;
  request.needs_generation = false;
  request.default_used = false;
  request.twin.reset();
  request.twin_table = nullptr;
  request.twin_packed = false;
  request.source_path = SourcePath(request.name);
  request.twin_path = TwinPath(request.name);
  // The stamp built here is the one compared with the twin, and the one a generation job later
  // writes into the new twin.
  request.stamp =
      given_stamp != nullptr ? *given_stamp : TTwinStamp::Make(SourceDate(request.source_path), Signature());

  bool have_twin = false;
  if (TwinWanted(request.source_path) && !AlwaysParse()) {
    TSuperDataFatComponent* table = nullptr;
    TSuperFileInfo* entry = nullptr;
    // A twin in the data packer is opened without a stamp check. If opening fails, have_twin stays
    // false and the twin is generated.
    if (TwinsInDataPacker()) {
      try {
        request.twin = OpenTwin(request);
        have_twin = true;
      } catch (const EXanError&) {
        // Not in the packer: made on this load.
      }
    } else if (MultiDat().FindNewest(request.twin_path, table, entry)) {
      request.twin_table = table;
      request.twin_packed = table->IsArchive();
      try {
        request.twin = OpenTwin(request);
        have_twin = true;
      } catch (const EXanError& error) {
        CoreDebugLine("Fichier g\xE9n\xE9r\xE9 illisible " + request.twin_path + " : " + error.what());
      }
      if (have_twin && !request.twin_packed) {
        TTwinStamp found;
        // Only the first 32 bytes are compared here. The rest of the header is checked when
        // ReadTwin unpacks it.
        if (request.twin->Size() >= kTwinStampSize) {
          std::copy_n(request.twin->Memory(), kTwinStampSize, found.bytes.begin());
          request.needs_generation = !TwinIsCurrent(found, request.stamp, quick);
        } else {
          request.needs_generation = true;
        }
      }
    }
  }
  if (!have_twin) {
    request.needs_generation = true;
    // Only a full request asks about a missing source. A quick one just marks the twin for
    // generation.
    if (!quick && !SourceExists(request.source_path)) AskForMissingSource(request);
  }
  request.preparing = false;
}

bool TXanFileLoader::AskForMissingSource(TNewXanFileLoader& request) const {
  // Asks again until the source exists or the Ignore answer returns.
  for (;;) {
    const std::string default_file = DefaultFileForMissingSource(request.name);
    // Le fichier [x] n'existe pas.
    std::string text = "Le fichier [" + request.source_path + "] n'existe pas.";
    host::MessageResult answer;
    if (!default_file.empty()) {
      text += "\r\nFichier par defaut : [" + default_file + "].";
      const TCFFlags* flags = TCFFlags::Instance();
      // When a default exists, a configuration flag answers Ignore without showing the dialog.
      answer = flags != nullptr && flags->IgnoreMissingSource()
                   ? host::MessageResult::kIgnore
                   : host::ShowMessage(text, "Erreur", host::MessageIcon::kError,
                                       host::MessageButtons::kAbortRetryIgnore);
    } else {
      answer =
          host::ShowMessage(text, "Erreur", host::MessageIcon::kError, host::MessageButtons::kAbortRetry);
    }
    switch (answer) {
      case host::MessageResult::kAbort: ExitOnDialogAbort();
      case host::MessageResult::kIgnore:
        if (default_file.empty()) return false;
        // The default file replaces the source path for the rest of the request, and default_used
        // records this.
        request.source_path = default_file;
        request.default_used = true;
        return true;
      default:
        // Any other answer is a retry. If the source now exists the loop ends; otherwise the
        // question is shown again.
        if (SourceExists(request.source_path)) return false;
    }
  }
}

void TXanFileLoader::Release(TNewXanFileLoader& request) const {
  request.twin.reset();
  // The flag keeps End to one call per Begin, so calling Release a second time does nothing more.
  if (request.in_collector_transaction) {
    request.in_collector_transaction = false;
    EnsureSingleton<TXanGCTransactor>()->End();
  }
}

// ---- QVL loader ------------------------------------------------------------------

std::string TXanFileLoaderQVL::TwinPath(std::string_view name) const {
  // Compared without case, so "a.QVLNOZZGEN" also gets the ".Aqvlbin" twin.
  if (SameTextCaseless(ExtensionOf(name), "qvlnozzgen")) return TwinFolderPath(name) + ".Aqvlbin";
  return TXanFileLoader::TwinPath(name);
}

bool TXanFileLoaderQVL::TwinWanted(std::string_view name) const {
  const TCFFlags* flags = TCFFlags::Instance();
  // Forcing twins overrides the exclusion of ".qvlNoZZGEN" sources below.
  if (flags != nullptr && flags->ForceTwins()) return true;
  return !SameTextCaseless(ExtensionOf(name), "qvlNoZZGEN");
}

bool TXanFileLoaderQVL::TwinsInDataPacker() const { return DataPackerArchive() != nullptr; }

TXanMemoryStreamPtr TXanFileLoaderQVL::OpenTwin(const TNewXanFileLoader& request) const {
  if (TDataBigFile* packer = DataPackerArchive()) {
    // An entry missing from the archive throws, and PrepareTwin treats that as having no twin.
    const std::string entry = TQVLDatabase_DataPackerEnabler::Instance()->EntryNameFor(request.twin_path);
    if (packer->LookupFileInfo(entry) == nullptr) throw ECallerError("Pas dans l'archive : " + entry);
    return packer->CopyToMemoryStream(entry);
  }
  const TCFFlags* flags = TCFFlags::Instance();
  if (flags != nullptr && flags->PreferPackedTwins()) {
    const std::string packed = PathWithoutExtension(request.source_path) + ".dpQvlBin";
    TDirectoryManager* manager = TDirectoryManager::Instance();
    if (manager != nullptr && manager->HasFile(packed)) return manager->OpenFile(packed);
  }
  return TXanFileLoader::OpenTwin(request);
}

TQVLDatabaseHelperBinaireVersionNonOptim_Load& TXanFileLoaderQVL::BinaryReader() const {
  return *EnsureSingleton<TQVLDatabaseHelperBinaireVersionNonOptim_Load>();
}

TQVLDatabaseHelperBinaireVersionNonOptim_Save& TXanFileLoaderQVL::BinaryWriter() const {
  return *EnsureSingleton<TQVLDatabaseHelperBinaireVersionNonOptim_Save>();
}

void TXanFileLoaderQVL::Load(TNewXanFileLoaderQVL& request) {
  // The scope covers the whole load, twin read or parse. The namespace is read after the scope is
  // set, so it is the file's folder in slash form.
  const TCurrentFileScope current_file(&request, request.source_path);
  request.name_space = EnsureSingleton<TQVLDatabase>()->CurrentNamespace();
  const TModuleFonctionnelQVL* module = TModuleFonctionnelQVL::Instance();
  // The dependency check applies only to a local twin that has passed its stamp check, on a loader
  // that checks dependencies, when files are required and the module's flag is off.
  if (FileRequired() && !request.twin_packed && !request.needs_generation &&
      (module == nullptr || !module->flag()) && ChecksDependencies() &&
      !DependenciesCurrent(request.source_path)) {
    request.needs_generation = true;
  }
  // If ReadTwin rejects the twin, the source is parsed instead. Without a source there is nothing
  // to fall back on, so the load fails.
  if (!request.needs_generation && !AlwaysParse() && request.twin != nullptr) {
    if (ReadTwin(request)) return;
    if (!SourceExists(request.source_path)) {
      // Fichier généré endommagé, sans source
      throw ECorruptData("Fichier g\xE9n\xE9r\xE9 endommag\xE9 et sans source : " + request.twin_path);
    }
  }
  ParseSource(request);
}

bool TXanFileLoaderQVL::ReadTwin(TNewXanFileLoaderQVL& request) {
  // The recorded name is the root of the newest table holding the source plus the source path.
  // Failing that, it is the twin's table root, or else the data file path.
  const std::string recorded = [&] {
    TSuperDataFatComponent* table = nullptr;
    TSuperFileInfo* entry = nullptr;
    if (MultiDat().FindNewest(request.source_path, table, entry))
      return table->GetRootPath() + request.source_path;
    return request.twin_table != nullptr ? request.twin_table->GetRootPath() + request.source_path
                                         : DataFilePath(request.source_path);
  }();
  TObjectPtr<TQVLLoadInstance> load(new TQVLLoadInstance(recorded));
  try {
    // A damaged header or a short stream raises ECorruptData. It is caught below, and the false
    // result makes Load parse the source.
    const TXanMemoryStreamPtr binary = UnpackTwin({request.twin->Memory(), request.twin->Size()});
    bool missing = false;
    BinaryReader().LoadInto(*binary, recorded, *load, missing);
    // A twin naming a class or property that no longer exists is stale: the objects it already
    // created are freed and the source is parsed instead.
    if (missing) {
      CoreDebugLine("Fichier g\xE9n\xE9r\xE9 p\xE9rim\xE9 (classe ou propri\xE9t\xE9 disparue) : " +
                    request.twin_path);
      load->FreeCreated();
      return false;
    }
  } catch (const ECorruptData& error) {
    CoreDebugLine("Fichier g\xE9n\xE9r\xE9 endommag\xE9 " + request.twin_path + " : " + error.what());
    return false;
  }
  // Templates go back to the template table, as the parse put them there.
  TQVLTemplateTable& templates = *EnsureSingleton<TQVLTemplateTable>();
  // Templates go to the template table. The first object that is neither a template nor a semantic
  // group becomes request.first, unless one is already set.
  for (int i = 0; i < load->top_level().Count(); ++i) {
    TSuperXanObject* item = load->top_level().Object(i);
    if (item != nullptr && item->Is<TMemQVLTemplate>()) {
      auto* found = static_cast<TMemQVLTemplate*>(item);
      templates.Register(found->Name(), found);
    } else if (request.first == nullptr && item != nullptr && !item->Is<TGroupeSemantique>()) {
      request.first = item;
    }
  }
  // The request now owns the load record; DestroyContent frees it.
  request.load = load.release();
  request.from_twin = true;
  return true;
}

void TXanFileLoaderQVL::ParseSource(TNewXanFileLoaderQVL& request) {
  TSuperXanObject* first = nullptr;
  request.load = EnsureSingleton<TQVLDatabase_Load>()->LoadTextFile(request.source_path, &first);
  // A source that cannot be loaded marks the request failed and queues no job.
  if (request.load == nullptr) {
    request.failed = true;
    return;
  }
  request.first = first;
  // No job is queued when every request parses, or when the twin is shipped in an archive.
  if (AlwaysParse() || request.twin_packed) return;
  const uint32_t value = 0;
  // A load with no named objects gets the _Vide job, which still writes a twin of what the file
  // declares.
  TQVLBinToGenerate* job =
      request.load->named().IsEmpty()
          ? new TQVLBinToGenerate_Vide(this, request.source_path, request.twin_path, request.stamp, value)
          : new TQVLBinToGenerate(this, request.source_path, request.twin_path, request.stamp, value);
  request.jobs.push_back(job);
}

void TXanFileLoaderQVL::Complete(TNewXanFileLoaderQVL& request) {
  // The guard releases the request when Complete returns or throws.
  struct TReleaseAfter {
    TXanFileLoaderQVL& loader;
    TNewXanFileLoaderQVL& request;
    ~TReleaseAfter() { loader.Release(request); }
  } release_after{*this, request};
  if (request.load != nullptr) {
    // Fix-ups and hooks run before the jobs, so a twin is written from fixed-up objects, and Run
    // can skip a load marked failed.
    request.load->RunFixUps();
    request.load->RunAfterLoadHooks(request.callback, request.callback_value);
  }
  RunJobs(request);
  if (request.load != nullptr) {
    // The hand-over comes after the jobs, which still read the objects from the load record.
    request.load->HandOverCreated(request.loaded != nullptr ? *request.loaded
                                                            : TQVLDatabase_Load::UnclaimedObjects());
  }
}

void TXanFileLoaderQVL::LoadAndComplete(TNewXanFileLoaderQVL& request) {
  try {
    Load(request);
  } catch (...) {
    Release(request);
    throw;
  }
  Complete(request);
}

void TXanFileLoaderQVL::RunJobs(TNewXanFileLoaderQVL& request) {
  if (request.load == nullptr || request.jobs.empty()) return;
  const TPileSuspend no_pile;
  for (TQVLBinToGenerate* job : request.jobs) {
    // A job that throws is logged and skipped. Each job is freed here and the list is cleared, so
    // DestroyContent does not free the jobs again.
    try {
      job->Run(*request.load, request.name_space);
    } catch (const EXanError& error) {
      // A twin that cannot be written is made again on the next load.
      CoreDebugLine("Generation impossible : " + job->source() + " : " + error.what());
    }
    job->Free();
  }
  request.jobs.clear();
}

// ---- Generation jobs -------------------------------------------------------------

TQVLBinToGenerate::TQVLBinToGenerate(TXanFileLoaderQVL* loader, std::string source, std::string twin_path,
                                     const TTwinStamp& stamp, uint32_t value)
    : loader_(loader),
      source_(std::move(source)),
      twin_path_(std::move(twin_path)),
      stamp_(stamp),
      value_(value) {}

void TQVLBinToGenerate::Run(TQVLLoadInstance& load, std::string_view name_space) {
  // Nothing is written when there is no loader, when the source no longer wants a twin, or when
  // the load failed.
  if (loader_ == nullptr || !loader_->TwinWanted(source_) || load.failed()) return;
  CoreDebugLine("Generation : " + source_);
  std::vector<TSuperXanObject*> objects;
  for (int i = 0; i < load.top_level().Count(); ++i) objects.push_back(load.top_level().Object(i));
  // Namespace "Data/Cartes" gives the prefix "Data/Cartes/". An empty namespace gives no prefix.
  const std::string prefix = name_space.empty() ? std::string() : std::string(name_space) + "/";
  const TXanMemoryStreamPtr binary = loader_->BinaryWriter().Save(objects, nullptr, &load, prefix);
  // The twin is stored before the text copy, so an error in the text copy leaves the new twin in
  // place.
  EnsureSingleton<TXanFileLoader_Utils>()->StoreTwin(twin_path_, stamp_, value_, *binary);
  if (loader_->WritesTextCopy()) {
    TQVLDatabase_SaveQVLBinTxtHelper& helper = *EnsureSingleton<TQVLDatabase_SaveQVLBinTxtHelper>();
    helper.Set(&load, name_space);
    std::string text;
    // The helper is cleared whether saving succeeds or throws, so it never keeps this load.
    try {
      text = EnsureSingleton<TQVLDatabase_Save>()->SaveToText(objects);
    } catch (...) {
      helper.Clear();
      throw;
    }
    helper.Clear();
    const std::string folder = FolderPart(source_);
    // The text copy goes beside the source: "Cartes\a.qvl" gives "Cartes\a.qvlBinTxt".
    WriteDataFile((folder.empty() ? std::string() : folder + "\\") + BaseName(source_) + ".qvlBinTxt", text,
                  true);
  }
  // Sources with the "q$v$l" extension (dependency files) get no dependency file of their own.
  if (!SameTextCaseless(ExtensionOf(source_), "q$v$l")) WriteDependencyFile(source_, load);
}

// ---- Utilities -------------------------------------------------------------------

TXanMemoryStreamPtr TXanFileLoader_Utils::FrameTwin(const TTwinStamp& stamp, uint32_t value,
                                                    const TCustomMemoryStream& binary) const {
  return PackTwin(stamp, value, {binary.Memory(), binary.Size()});
}

void TXanFileLoader_Utils::StoreTwin(std::string_view twin_name, const TTwinStamp& stamp, uint32_t value,
                                     const TCustomMemoryStream& binary) const {
  const TXanMemoryStreamPtr twin = FrameTwin(stamp, value, binary);
  if (TDataBigFile* packer = DataPackerArchive()) {
    const std::string entry = TQVLDatabase_DataPackerEnabler::Instance()->EntryNameFor(twin_name);
    // In the data packer, the twin entry carries the source date of its stamp and the twin's
    // checksum.
    packer->AddFile(entry, *twin, true, stamp.SourceDate(), twin->Checksum(), etcNoCryptage, false);
    return;
  }
  // A twin can always be made again: its write is left to the system's flushing.
  WriteDataFile(twin_name, {reinterpret_cast<const char*>(twin->Memory()), twin->Size()}, true);
}

std::string TXanFileLoader_Utils::DependencyFileName(std::string_view name) const {
  return ::xan::DependencyFileName(name);
}

bool TXanFileLoader_Utils::DependenciesCurrent(std::string_view name) const {
  return ::xan::DependenciesCurrent(name);
}

// ---- Names ---------------------------------------------------------------------------

std::string DataRelativeName(std::string_view recorded_name) {
  auto cut = [&recorded_name](std::string_view root) {
    // The root must be non-empty, strictly shorter than the name, and equal to its start ignoring
    // case. Root "C:\Jeu" turns "C:\Jeu\Data\a.qvl" into "Data\a.qvl".
    if (root.empty() || recorded_name.size() <= root.size()) return false;
    if (CompareTextCaseless(recorded_name.substr(0, root.size()), root) != 0) return false;
    recorded_name.remove_prefix(root.size());
    // A root written without its final separator leaves one in front.
    while (!recorded_name.empty() && IsPathSeparator(recorded_name.front())) recorded_name.remove_prefix(1);
    return true;
  };
  TNewMultiDat& multi_dat = MultiDat();
  // The first table whose root matches wins. The disk table is tried only when none matches, and a
  // name no root matches comes back unchanged.
  for (int i = 0; i < multi_dat.TableCount(); ++i) {
    if (cut(multi_dat.Table(i)->GetRootPath())) return std::string(recorded_name);
  }
  if (const TDirectoryManager* manager = TDirectoryManager::Instance();
      manager != nullptr && manager->DiskTable() != nullptr) {
    cut(manager->DiskTable()->GetRootPath());
  }
  return std::string(recorded_name);
}

std::string FileNamespace(std::string_view name) {
  std::string folder = FolderPart(name);
  // Only the folder is kept, with backslashes turned to slashes.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

// From here on, the multi-archive manager gets a QVL file's other name from the QVL loader's
// TwinPath.
void InstallQVLTwinNames() { SetQVLAlternativeNameSource(&TwinNameForMultiDat); }

}  // namespace xan

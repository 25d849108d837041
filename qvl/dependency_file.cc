// Dependency files: recording, writing and checking.
#include "qvl/dependency_file.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "core/new_list.h"
#include "diagnostics/warning_channel.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/text_encoding.h"
#include "qvl/mem_qvl.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_database_save.h"
#include "qvl/qvl_parser.h"
#include "qvl/qvl_transaction_manager.h"
#include "qvl/xan_file_loader.h"
#include "vfs/directory_manager.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TDependencyFile)
XAN_IMPLEMENT_CLASS(TDependencyPacket)

namespace {

// Asks the directory manager first and uses the packed date of the data file on disk only when the
// manager is absent or answers -1. The result is -1 only when both sources fail.
int32_t CurrentAge(std::string_view name) {
  TDirectoryManager* manager = TDirectoryManager::Instance();
  const int32_t age = manager != nullptr ? manager->GetFileAge(name) : -1;
  return age != -1 ? age : FileDosDateTime(DataFilePath(name));
}

void Warn(std::string_view text) { EnsureSingleton<TXanWarningChannel>()->Warn(text); }

// Skips empty names and names that IndexOfAscii already finds, so each list holds a file at most
// once.
void AddOnce(TNewStringList& list, std::string_view name) {
  if (!name.empty() && list.IndexOfAscii(name) == -1) list.Add(name);
}

// What defined `what`: the file recorded with it, as a data-relative name.
void RecordDependencyHook(TQVLLoadInstance* load, const TSuperXanObject* what) {
  // The packet of an explicit load wins over the packet of the running parser. With neither, or
  // with a packet of another class, nothing is recorded.
  TSuperXanObject* packet = load != nullptr                    ? load->dependency_packet()
                            : TQVLParser::Current() != nullptr ? TQVLParser::Current()->DependencyPacket()
                                                               : nullptr;
  if (packet == nullptr || what == nullptr || !packet->Is<TDependencyPacket>()) return;
  auto& dependencies = static_cast<TDependencyPacket&>(*packet);
  // Templates and semantic groups carry their own file name. Any other object is looked up in the
  // database by its newest name, and an object without one records nothing.
  if (what->Is<TMemQVLTemplate>()) {
    AddOnce(dependencies.templates(),
            DataRelativeName(static_cast<const TMemQVLTemplate*>(what)->FullFileName()));
  } else if (what->Is<TGroupeSemantique>()) {
    AddOnce(dependencies.groups(),
            DataRelativeName(static_cast<const TGroupeSemantique*>(what)->FullFileName()));
  } else if (TQVLDatabase* database = TQVLDatabase::Instance()) {
    if (const TDatabaseElement* element = database->content().NewestNameOf(what)) {
      AddOnce(dependencies.objects(), DataRelativeName(element->FFullFileName()));
    }
  }
}

// Sets the functional-module flag for its lifetime (loads inside do not
// check their own dependencies), restoring what it was.
class TModuleScope {
 public:
  // Remembers whether the flag was already set, so a nested scope leaves an outer scope's flag in
  // place when it ends.
  TModuleScope() : module_(*EnsureSingleton<TModuleFonctionnelQVL>()), was_set_(module_.flag()) {
    module_.Set();
  }
  ~TModuleScope() {
    if (!was_set_) module_.Clear();
  }
  TModuleScope(const TModuleScope&) = delete;
  TModuleScope& operator=(const TModuleScope&) = delete;

 private:
  TModuleFonctionnelQVL& module_;
  bool was_set_;
};

// Loads the dependency file now, even inside a transaction: its records
// are needed to decide. Null when it could not be read.
bool LoadRecords(std::string_view dependency_file, TNewList& records) {
  TXanFileLoaderQVL_DependencyQVL& loader = *EnsureSingleton<TXanFileLoaderQVL_DependencyQVL>();
  // The request is owned by the TObjectPtr and goes away on return, even if loading throws.
  TObjectPtr<TNewXanFileLoaderQVL> request(static_cast<TNewXanFileLoaderQVL*>(loader.NewRequest()));
  loader.Prepare(dependency_file, *request, true);
  // Loaded objects land in the caller's list, which then answers for them.
  request->loaded = &records;
  loader.LoadAndComplete(*request);
  // Succeeds only when neither the request nor its load instance (if there is one) reports a
  // failure.
  return !request->failed && (request->load == nullptr || !request->load->failed());
}

}  // namespace

// Keeps the same packed date twice: once formatted for people, and once as decimal text that
// RecordedAge reads back.
TDependencyFile::TDependencyFile(std::string_view full_file_name, int32_t file_age)
    : full_file_name_(full_file_name),
      file_age_string_(FormatFileAge(file_age)),
      file_age_integer_string_(std::to_string(file_age)) {}

int32_t TDependencyFile::RecordedAge() const {
  int32_t age = -1;
  const char* begin = file_age_integer_string_.data();
  const char* end = begin + file_age_integer_string_.size();
  // The whole text must parse. Empty text, trailing characters ("12x") and values outside 32 bits
  // all give -1.
  const auto [at, error] = std::from_chars(begin, end, age);
  return error == std::errc() && at == end ? age : -1;
}

TDependencyPacket::TDependencyPacket()
    : templates_(new TNewStringList), groups_(new TNewStringList), objects_(new TNewStringList) {}

std::vector<std::string> TDependencyPacket::Files(std::string_view except) const {
  TObjectPtr<TNewStringList> seen(new TNewStringList);
  std::vector<std::string> files;
  // Goes through templates, then groups, then objects. For example, templates {a, b} and objects
  // {b, src} with `except` = src give {a, b}.
  for (const TNewStringList* list : {templates_, groups_, objects_}) {
    for (const TStringListEntry& entry : *list) {
      // `except` is compared with the caseless text comparison. Duplicates across the lists are
      // found with IndexOfAscii on the `seen` list.
      if (SameTextCaseless(entry.string, except) || seen->IndexOfAscii(entry.string) != -1) continue;
      seen->Add(entry.string);
      files.push_back(entry.string);
    }
  }
  return files;
}

void TDependencyPacket::DestroyContent() {
  for (TNewStringList* list : {templates_, groups_, objects_}) ::xan::FreeObject(list);
  // The pointers are nulled before the base class runs, so nothing after this point sees freed
  // lists.
  templates_ = groups_ = objects_ = nullptr;
  inherited::DestroyContent();
}

std::string FormatFileAge(int32_t packed_date) {
  const auto packed = static_cast<uint32_t>(packed_date);
  char text[32];
  // Unpacks the DOS date layout: seconds/2 in bits 0-4, minutes in 5-10, hours in 11-15, day in
  // 16-20, month in 21-24, and years since 1980 in 25-31. A year field of 45 prints as 25, because
  // 1980+45 is taken modulo 100.
  std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u:%02u:000", (packed >> 16) & 31,
                (packed >> 21) & 15, ((packed >> 25) + 1980) % 100, (packed >> 11) & 31, (packed >> 5) & 63,
                (packed & 31) * 2);
  return text;
}

std::string DependencyFileName(std::string_view name) {
  const std::string file = FileNamePart(name);
  const size_t dot = file.rfind('.');
  // Only the dot in the last part counts, so dots in directory names are kept. For example,
  // "dir/a.qvl" gives "dir/a.dependency.Q$V$L", and "dir/a" gives the same name.
  const std::string base = std::string(name.substr(0, name.size() - file.size())) +
                           (dot == std::string::npos ? file : file.substr(0, dot));
  return base + ".dependency.Q$V$L";
}

void WriteDependencyFile(std::string_view source, const TQVLLoadInstance& load) {
  const std::string dependency_file = DependencyFileName(source);
  const std::string debug_file = dependency_file + "_Debug";
  const TSuperXanObject* packet = load.dependency_packet();
  // With no usable packet, the list is empty and both files are deleted below.
  const std::vector<std::string> files = packet != nullptr && packet->Is<TDependencyPacket>()
                                             ? static_cast<const TDependencyPacket*>(packet)->Files(source)
                                             : std::vector<std::string>();
  // The dependency file's own twin goes with every rewrite: packed dates
  // count in two seconds, so a twin written just before the new text
  // would still look current.
  DeleteFileForce(
      DataFilePath(EnsureSingleton<TXanFileLoaderQVL_DependencyQVL>()->TwinPath(dependency_file)));
  // An empty list means the source depends on no other file. Leaving an old dependency file would
  // make the next check compare stale records.
  if (files.empty()) {
    DeleteFileForce(DataFilePath(dependency_file));
    DeleteFileForce(DataFilePath(debug_file));
    return;
  }
  TObjectPtr<TNewList> records(new TNewList);
  // Each record takes the file's date as it is now, right after the twin was written.
  for (const std::string& file : files) records->Add(new TDependencyFile(file, CurrentAge(file)));
  TQVLDatabase_Save& saver = *EnsureSingleton<TQVLDatabase_Save>();
  std::vector<TSuperXanObject*> objects(records->begin(), records->end());
  const std::string text = saver.SaveToText(objects);
  // The records are freed as soon as the text exists; the text alone is written.
  records->FreeAll();
  WriteDataFile(dependency_file, text, true);
  // The packet itself, list by list, for whoever wonders why.
  const auto& dependencies = static_cast<const TDependencyPacket&>(*packet);
  std::string debug;
  // The debug copy lists the raw packet, list by list and with duplicates across lists, unlike the
  // dependency file, which holds Files().
  for (const auto& [label, list] : {std::pair{"Templates", &dependencies.templates()},
                                    std::pair{"GroupesSemantiques", &dependencies.groups()},
                                    std::pair{"Objets", &dependencies.objects()}}) {
    debug += std::string("// ") + label + "\n";
    for (const TStringListEntry& entry : *list) debug += "//    " + entry.string + "\n";
  }
  WriteDataFile(debug_file, debug, true);
  // Loaded once, so that the dependency file gets its own twin.
  static_cast<void>(DependenciesCurrent(source));
}

bool DependenciesCurrent(std::string_view source) {
  const std::string dependency_file = DependencyFileName(source);
  TDirectoryManager* manager = TDirectoryManager::Instance();
  // Without a directory manager, or without a dependency file, there is nothing to compare, so the
  // twin counts as current.
  if (manager == nullptr || !manager->HasFile(dependency_file)) return true;
  // Loads made while reading the records skip their own dependency check.
  const TModuleScope module;
  TObjectPtr<TNewList> records(new TNewList);
  bool current = true;
  try {
    // A parse error thrown by the loader is reported and makes the twin stale instead of escaping
    // to the caller.
    current = LoadRecords(dependency_file, *records);
  } catch (const EXanError& error) {
    Warn(dependency_file + " : " + error.what());
    current = false;
  }
  // A dependency file is written only when there is something to record.
  if (current && records->IsEmpty()) current = false;
  if (!current) Warn("Fichier de d\xE9pendances illisible : " + dependency_file);
  // Keeps going after the first stale record, so every changed, missing or malformed entry gets
  // its own warning.
  for (int i = 0; i < records->Count(); ++i) {
    TSuperXanObject* object = records->Object(i);
    if (object == nullptr || !object->Is<TDependencyFile>()) {
      current = false;
      continue;
    }
    const auto& record = static_cast<const TDependencyFile&>(*object);
    if (record.FullFileName().empty()) {
      Warn("Erreur de Xanloaded du TDependencyFile : FullFileName = []");
      current = false;
      continue;
    }
    const int32_t recorded = record.RecordedAge();
    const int32_t now = CurrentAge(record.FullFileName());
    // A date that cannot be read, or a file whose age cannot be found now, makes the twin stale as
    // surely as a changed date.
    if (recorded == -1 || now == -1) {
      Warn(dependency_file + "Erreur de calcul du FichierAJour d'un TDependencyFile : FileAge =[" +
           std::to_string(recorded) + "] CurrentFileAge =[" + std::to_string(now) + "] FullFileName =[" +
           record.FullFileName() + "]");
      current = false;
    } else if (recorded != now) {
      Warn("Dependency check failed : " + record.FullFileName() + " (maintenant =" + std::to_string(now) +
           ", avant =" + std::to_string(recorded) + ") " + dependency_file);
      current = false;
    }
  }
  TQVLTransactionManager& transactions = *EnsureSingleton<TQVLTransactionManager>();
  // The loaded records are handed back through the transaction manager. Clear then only empties
  // the list, so nothing is released twice.
  for (int i = 0; i < records->Count(); ++i) transactions.Release(records->Object(i));
  records->Clear();
  return current;
}

// Until this runs, the loading code has no hook to call and no packet gets filled.
void InstallDependencyRecording() { QVLLoadHooks().record_dependency = &RecordDependencyHook; }

}  // namespace xan

// The object database's text loader: parsed data into live objects.
#include "qvl/qvl_database_load.h"

#include <cstdint>
#include <string>
#include <vector>

#include "archive/data_fat_component.h"
#include "core/debug_hook.h"
#include "core/memory_stream.h"
#include "core/new_string_list.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "qvl/dependency_file.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_parser.h"
#include "qvl/qvl_transaction_manager.h"
#include "qvl/qvl_yacc.h"
#include "qvl/xan_file_loader.h"
#include "vfs/new_multi_dat.h"

namespace xan {

// Turns QVL text into live objects. LoadDescribedText and LoadTextFile parse under a deallocation
// scope; LoadDescribedText also runs its parse under the QVLParser parse state.
// InstantiateParsedData then walks the declarations. Templates are kept and filed in the template
// table, and objects are instantiated through CreateFromModel and recorded in the load instance.
// Duplicate names of each kind are caught with a caseless hash set and reported, not loaded. The
// constant table is reset after each parse, and LoadFileWithResult queues its request instead of
// loading while a transaction is open.
XAN_IMPLEMENT_CLASS(TQVLDatabase_Load)

namespace {

// Names of one kind seen so far, without regard to ASCII case: a file may
// declare a hundred thousand objects, so the duplicate check is a table
// addressed by hash that refers to the names the model holds (they outlive
// the check) instead of a set of upper-cased copies.
class TCaselessNameSet {
 public:
  explicit TCaselessNameSet(size_t expected) : slots_(SlotCountFor(expected)) {}

  // False when a name equal to `name` without regard to case is in already.
  bool Insert(const std::string& name) {
    // Growing before the insert keeps at most half the slots filled, so Find's linear probe always
    // reaches an empty slot and ends.
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t hash = HashOf(name);
    TSlot* slot = Find(slots_, name, hash);
    // Find returns an occupied slot only for a caseless match, so the name is already in.
    if (slot->name != nullptr) return false;
    *slot = {&name, hash};
    ++count_;
    return true;
  }

 private:
  struct TSlot {
    const std::string* name = nullptr;
    size_t hash = 0;
  };

  static size_t SlotCountFor(size_t expected) {
    // The count is a power of two from 16 up, so hash & mask picks a slot. Expected 0 gives 16;
    // expected 100 doubles past 200 to 256.
    size_t count = 16;
    while (count < expected * 2) count *= 2;
    return count;
  }
  // FNV-1a over the upper-cased bytes.
  static size_t HashOf(std::string_view name) {
    uint64_t hash = 14695981039346656037u;
    for (const char c : name) {
      // Upper-casing before hashing makes "abc" and "ABC" hash alike, so both land in the same
      // probe chain.
      hash ^= UpperAscii(static_cast<uint8_t>(c));
      hash *= 1099511628211u;
    }
    return static_cast<size_t>(hash);
  }
  // The slot holding the name, or the empty slot where it goes.
  static TSlot* Find(std::vector<TSlot>& slots, std::string_view name, size_t hash) {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot& slot = slots[i];
      if (slot.name == nullptr) return &slot;
      // Stored hashes are compared first, so most mismatches skip the string comparison.
      if (slot.hash == hash && CompareAsciiCaseless(*slot.name, name) == 0) return &slot;
    }
  }
  void Grow() {
    // Slots move with their stored hashes, so the names are not hashed again; the doubled size
    // stays a power of two.
    std::vector<TSlot> larger(slots_.size() * 2);
    for (const TSlot& slot : slots_) {
      if (slot.name != nullptr) *Find(larger, *slot.name, slot.hash) = slot;
    }
    slots_.swap(larger);
  }

  std::vector<TSlot> slots_;
  size_t count_ = 0;
};

}  // namespace

TQVLDatabase_Load::TQVLDatabase_Load() { EnsureSingleton<TQVLTransactionManager>(); }

TSuperXanObject* TQVLDatabase_Load::CreateFromModel(TMemQVLObject& object, TQVLLoadInstance* load) {
  TQVLDatabase* database = EnsureSingleton<TQVLDatabase>();
  // The name is pushed while the object is instantiated. The catch pops it before rethrowing, so
  // an exception still leaves the name stack balanced.
  database->PushObjectName(object.Name());
  TSuperXanObject* live = nullptr;
  try {
    live = object.Instantiate(load);
  } catch (...) {
    database->PopObjectName();
    throw;
  }
  database->PopObjectName();
  // A null instance is answered without being held or registered.
  if (live == nullptr) return nullptr;
  live->SetFlag(kFlagHeld, true);
  // Anonymous objects go only to the load's top-level list. Named ones go to its named list and
  // are registered with the database under the name and the load's file name, which is empty
  // without a load.
  if (object.Name().empty()) {
    if (load != nullptr) load->top_level().Add(live);
  } else {
    if (load != nullptr) load->named().Add(live);
    database->RegisterFromFile(object.Name(), live, 0, load != nullptr ? load->file_name() : std::string());
  }
  return live;
}

TSuperXanObject* TQVLDatabase_Load::InstantiateParsedData(const TMemQVL& parsed, TQVLLoadInstance& load) {
  TSuperXanObject* first = nullptr;
  // The template set starts at its minimum size and grows as needed; the object set is sized from
  // the declaration count so it need not grow.
  TCaselessNameSet templates(0);
  TCaselessNameSet objects(static_cast<size_t>(parsed.Declarations().Count()));
  for (TSuperXanObject* item : parsed.Declarations()) {
    if (item == nullptr) continue;
    if (item->Is<TMemQVLTemplate>()) {
      auto* found = static_cast<TMemQVLTemplate*>(item);
      // A repeated template name, in any case, reports the error and skips the later declaration;
      // the first one stays registered.
      if (!templates.Insert(found->Name())) {
        // Le template : "x" est défini plusieurs fois"
        ShowMemoryPhaseError("Le template : \"" + found->Name() +
                             "\" est d\xE9"
                             "fini plusieurs fois\"");
        continue;
      }
      // The template outlives the load in the table; the load record
      // lists it too and gives it up in its turn.
      found->Keep();
      found->AddUse();
      load.top_level().Add(found);
      load.AddCreated(found);
      EnsureSingleton<TQVLTemplateTable>()->Register(found->Name(), found);
    } else if (item->Is<TMemQVLObject>()) {
      auto* object = static_cast<TMemQVLObject*>(item);
      // Only named objects are checked, so any number of anonymous objects may be declared.
      if (!object->Name().empty()) {
        if (!objects.Insert(object->Name())) {
          ShowMemoryPhaseError("L'objet : \"" + object->Name() +
                               "\" est d\xE9"
                               "fini plusieurs fois\"");
          continue;
        }
      }
      TSuperXanObject* live = CreateFromModel(*object, &load);
      // first is the first non-null live object, or null if no object was made.
      if (first == nullptr) first = live;
    }
  }
  return first;
}

TNewList& TQVLDatabase_Load::UnclaimedObjects() {
  // Collects the created objects of loads whose caller gave no list; it is allocated once and
  // never freed.
  static TNewList* objects = new TNewList;
  return *objects;
}

TSuperXanObject* TQVLDatabase_Load::LoadText(std::string_view text, TNewList* loaded,
                                             TAfterLoadCallback callback, void* value, std::string* error) {
  return LoadDescribedText(text, kFromString, loaded, callback, value, error);
}

TSuperXanObject* TQVLDatabase_Load::LoadDescribedText(std::string_view text, std::string description,
                                                      TNewList* loaded, TAfterLoadCallback callback,
                                                      void* value, std::string* error) {
  // The load record is created before the deallocation scope and outlives it, so it can hand its
  // objects over after the scope ends.
  TObjectPtr<TQVLLoadInstance> load(new TQVLLoadInstance(std::move(description)));
  TSuperXanObject* first = nullptr;
  {
    TQVLDesallocScope scope;
    TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
    bool parsed;
    {
      // Only the parse runs inside the QVLParser parse state; instantiation, fix-ups and hooks run
      // after it is popped.
      TParserStateScope parsing(true, TParserState::kQVLParserContext);
      parsed = EnsureSingleton<TQVLParser>()->ParseString(text, *result);
    }
    if (parsed && result->result != nullptr && result->result->Is<TMemQVL>()) {
      first = InstantiateParsedData(static_cast<const TMemQVL&>(*result->result), *load);
      // Fix-ups run once every declaration is instantiated, then the after-load hooks run with the
      // caller's callback and value.
      load->RunFixUps();
      load->RunAfterLoadHooks(callback, value);
    } else {
      const std::string message = std::to_string(result->error_line) + ":" +
                                  std::to_string(result->error_column) + ": " + result->error_text;
      CoreDebugLine("QVL : " + message);
      if (error != nullptr) *error = message;
    }
    // The constants belong to this text; their values go with the list.
    EnsureSingleton<TQVLConstTable>()->Reset();
  }
  // The hand-over runs after a failed parse too; with no caller list, the objects go to
  // UnclaimedObjects.
  load->HandOverCreated(loaded != nullptr ? *loaded : UnclaimedObjects());
  return first;
}

namespace {

std::string StreamText(TStream& source) {
  // The buffer is sized from GetSize, with a negative size counting as zero. The loop fills it
  // because Read may return fewer bytes, and a short stream trims the text to what was read.
  std::string text(static_cast<size_t>(std::max<int64_t>(source.GetSize(), 0)), '\0');
  source.SetPosition(0);
  size_t got = 0;
  while (got < text.size()) {
    const size_t read = source.Read(text.data() + got, text.size() - got);
    if (read == 0) break;
    got += read;
  }
  text.resize(got);
  return text;
}

// A file's name as loads record it: the root of the table serving it, then the name.
std::string RecordedFileName(std::string_view file_name) {
  TSuperDataFatComponent* table = nullptr;
  TSuperFileInfo* entry = nullptr;
  // The root path is prefixed only when the file is found and a table serving it is known;
  // otherwise the name is recorded as given.
  if (MultiDat().FindNewest(file_name, table, entry) && table != nullptr) {
    return table->GetRootPath() + std::string(file_name);
  }
  return std::string(file_name);
}

}  // namespace

TSuperXanObject* TQVLDatabase_Load::Load(TStream& source, TNewList* loaded) {
  std::string error;
  TSuperXanObject* first = LoadDescribedText(StreamText(source), TQVLLoadInstance::kFromMemoryStream, loaded,
                                             nullptr, nullptr, &error);
  // A parse error becomes an exception here, while LoadText only reports it through its error
  // argument.
  if (!error.empty()) throw ECorruptData("Texte QVL invalide : " + error);
  return first;
}

void TQVLDatabase_Load::LoadTextStream(TStream& source) {
  // Parse errors are neither thrown nor returned here, since no error string is passed.
  LoadDescribedText(StreamText(source), TQVLLoadInstance::kFromMemoryStream, nullptr, nullptr, nullptr,
                    nullptr);
}

TQVLLoadInstance* TQVLDatabase_Load::LoadTextFile(std::string_view file_name, TSuperXanObject** first) {
  // Each round builds a new dependency packet and parses again. The loop leaves by returning a
  // load, by returning null on ignore, or through the abort path.
  for (;;) {
    TObjectPtr<TSuperXanObject> packet(new TDependencyPacket);
    TObjectPtr<TQVLLoadInstance> load;
    std::string message;
    {
      TQVLDesallocScope scope;
      TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
      const bool parsed = EnsureSingleton<TQVLParser>()->ParseQVL(file_name, *result, packet.get());
      if (parsed && result->result != nullptr && result->result->Is<TMemQVL>()) {
        const std::string recorded = RecordedFileName(file_name);
        load.reset(new TQVLLoadInstance(recorded));
        load->set_file_name(recorded);
        // Ownership of the packet moves to the load; after a failed parse, the TObjectPtr frees it
        // at the end of the round.
        load->set_dependency_packet(packet.release());
        TSuperXanObject* made = InstantiateParsedData(static_cast<const TMemQVL&>(*result->result), *load);
        if (first != nullptr) *first = made;
        // Named objects are added after the anonymous objects and templates, so the top-level list
        // holds every declaration loaded.
        for (int i = 0; i < load->named().Count(); ++i) load->top_level().Add(load->named().Object(i));
        // The twin carries the semantic groups the file defines, for the
        // files parsed after it.
        for (TSuperXanObject* entry : TQVLYaccClass::SemanticGroupList()) load->top_level().Add(entry);
      } else {
        // Erreur de parse sur le fichier "x" en (l, c)
        message = "Erreur de parse sur le fichier \"" + std::string(file_name) + "\" en (" +
                  std::to_string(result->error_line) + ", " + std::to_string(result->error_column) +
                  ")\n\rMessage d'erreur : \"" + result->error_text + "\"";
      }
      // The reset runs after a failed parse as well as a successful one, inside the scope.
      EnsureSingleton<TQVLConstTable>()->Reset();
    }
    // A load is returned only after a successful parse; otherwise the message box decides what
    // happens next.
    if (load != nullptr) return load.release();
    switch (host::ShowMessage(message, "Erreur", host::MessageIcon::kError,
                              host::MessageButtons::kAbortRetryIgnore)) {
      case host::MessageResult::kAbort: ExitOnDialogAbort();
      // Retry parses the file again from scratch, and any answer other than abort or retry gives
      // null.
      case host::MessageResult::kRetry: continue;
      default: return nullptr;
    }
  }
}

TQVLDatabase_Load::TFileLoadResult TQVLDatabase_Load::LoadFileWithResult(std::string_view file_name,
                                                                         const TFileLoadOptions& options) {
  // The caller's loader is used when one is given, but it must pass the Is check for the QVL file
  // loader or the call throws.
  TXanFileLoader* loader = options.loader != nullptr ? options.loader : EnsureSingleton<TXanFileLoaderQVL>();
  if (!loader->Is<TXanFileLoaderQVL>()) {
    throw ECallerError("Chargeur sans format de donn\xE9"
                       "es pour " +
                       std::string(file_name));
  }
  auto& qvl_loader = static_cast<TXanFileLoaderQVL&>(*loader);
  TObjectPtr<TNewXanFileLoaderQVL> request(static_cast<TNewXanFileLoaderQVL*>(qvl_loader.NewRequest()));
  qvl_loader.Prepare(file_name, *request, options.quick);
  request->loaded = options.loaded;
  request->callback = options.callback;
  request->callback_value = options.value;
  TFileLoadResult result;
  TQVLTransactionManager& transactions = *EnsureSingleton<TQVLTransactionManager>();
  // Inside a transaction the request is queued and only queued is set, so the other fields are
  // left as constructed.
  if (transactions.InTransaction()) {
    transactions.Queue(request.release());
    result.queued = true;
    return result;
  }
  qvl_loader.LoadAndComplete(*request);
  result.first = request->first;
  result.from_twin = request->from_twin;
  result.failed = request->failed;
  // unresolved needs a load record; a request without one reports false.
  result.unresolved = request->load != nullptr && request->load->failed();
  return result;
}

}  // namespace xan

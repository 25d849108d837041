// Loading QVL into live objects: the object database's text loader. It
// instantiates a parsed file into a load record (templates into the
// template table, objects created, filled and registered under their
// names) and loads QVL text given as a string.
//
// The file loaders build on the same entry points: InstantiateParsedData
// for a parse result, CreateFromModel for one declaration, and the hooks
// below, through which they take part (loading an object on demand,
// recording what a file depends on).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codecs/serialization_codec.h"
#include "core/singleton.h"

namespace xan {

class TMemQVL;
class TMemQVLObject;
class TNewList;
class TQVLLoadInstance;
class TStream;
class TXANBBase;
class TXanFileLoader;

// What the file loaders add to a load; every hook may be null.
struct TQVLLoadHooks {
  // Whether the load set wants the named object, which does not exist
  // yet, to be loaded on demand.
  bool (*wants)(std::string_view name) = nullptr;
  // Starts loading the named object from the current file.
  void (*load)(std::string_view name) = nullptr;
  // Records that the load (or the running parse, when `load` is null)
  // depends on what defined `what` (a template, a semantic-group entry, a
  // named object).
  void (*record_dependency)(TQVLLoadInstance* load, const TSuperXanObject* what) = nullptr;
};
TQVLLoadHooks& QVLLoadHooks();

// Asks the hooks to load a missing name when the load set wants it;
// answers whether loading was started.
bool LoadOnDemand(std::string_view name);
void RecordDependency(TQVLLoadInstance* load, const TSuperXanObject* what);

// Live objects that take member values by their own means (instead of
// published properties): found through QueryInterface.
class IIQVLDynamicObject {
 public:
  static constexpr TGUID kIID = TGUID::Parse("6B0E3C2A-91D4-4E58-A7C3-2F60B1D8E94A");
  // Answers whether the object took the value.
  virtual bool SetMemberValue(std::string_view name, TSuperXanObject* value) = 0;

 protected:
  ~IIQVLDynamicObject() = default;
};
IIQVLDynamicObject* AsDynamicObject(TSuperXanObject& object);

// The object that encloses the one being filled (for "@FATHERLINK@").
TSuperXanObject* CurrentFather();
class TQVLFatherScope {
 public:
  explicit TQVLFatherScope(TSuperXanObject* father);
  ~TQVLFatherScope();
  TQVLFatherScope(const TQVLFatherScope&) = delete;
  TQVLFatherScope& operator=(const TQVLFatherScope&) = delete;
};

// ---- Messages of the instantiation ------------------------------------------------

// "[Phase mémoire]" + CR + text, error icon, Abort and Ignore; Abort ends
// the process (kDialogAbortExitCode), as the object database's own dialogs do.
void ShowMemoryPhaseError(std::string_view text);
// "\r\nPropriete [P] non trouvee dans l'object [X] de type [C]", error icon, OK.
void ShowPropertyNotFound(std::string_view property_name, std::string_view context,
                          const TSuperXanObject& object);

// ---- Loading -----------------------------------------------------------------------

// Loads text data from strings, streams and files, and files through the
// file loaders (their twins); also the text codec's loader. Creating it
// creates the transaction manager.
class TQVLDatabase_Load : public TSuperXanObjectSingleton, public IIQVLLoader {
  XAN_CLASS(TQVLDatabase_Load, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabase_Load)

 public:
  static constexpr const char* kFromString = "A partir d'une chaine";

  using TAfterLoadCallback = void (*)(void* value, TSuperXanObject* object);

  TQVLDatabase_Load();

  // Builds the objects of a parse result into the load record: templates
  // into the template table, objects created and registered; a name seen
  // twice in the call is reported and skipped. Answers the first object
  // made, in file order, or null.
  TSuperXanObject* InstantiateParsedData(const TMemQVL& parsed, TQVLLoadInstance& load);

  // Creates one declaration: its name pushed on the database's name
  // stack while it is built, then registered from the load's file (named)
  // or listed at the top level (anonymous). Answers the live object, or
  // null when it could not be made.
  TSuperXanObject* CreateFromModel(TMemQVLObject& object, TQVLLoadInstance* load);

  // Parses the text, instantiates it into a new load record described
  // "A partir d'une chaine", resolves the fix-ups and runs the after-load
  // hooks (and the callback for each created object). Every created object
  // is appended to `loaded` when given (the caller then answers for them;
  // otherwise they stay with the process). Answers the first object the
  // text declares, or null; a text that does not parse creates nothing and
  // its error ("LINE:COLUMN: message") goes to `error` when given.
  TSuperXanObject* LoadText(std::string_view text, TNewList* loaded = nullptr,
                            TAfterLoadCallback callback = nullptr, void* value = nullptr,
                            std::string* error = nullptr);

  // Reads all of the stream (from offset 0) as text, described "A partir
  // d'un memory stream"; as LoadText otherwise. The text codec's loader.
  TSuperXanObject* Load(TStream& source, TNewList* loaded) override;
  // The same without hooks and without a result.
  void LoadTextStream(TStream& source);

  // Parses a data file (through the directory manager) into a new load
  // record (the caller's) described by the file's table root and name,
  // with its dependency packet; its named objects and the parse's
  // semantic-group entries are appended to the top-level list. A parse
  // failure asks Abort (the process ends), Retry (parse again) or Ignore
  // (null). `first` receives the first object the file declares.
  TQVLLoadInstance* LoadTextFile(std::string_view file_name, TSuperXanObject** first = nullptr);

  struct TFileLoadOptions {
    TNewList* loaded = nullptr;        // receives every created object
    TXanFileLoader* loader = nullptr;  // the QVL loader when null
    bool quick = false;
    TAfterLoadCallback callback = nullptr;
    void* value = nullptr;
  };
  struct TFileLoadResult {
    TSuperXanObject* first = nullptr;
    bool queued = false;     // a transaction is open: the load runs at its commit
    bool from_twin = false;  // read from the twin, not parsed
    bool failed = false;     // the parse was given up (Ignore)
    bool unresolved = false;  // names stayed unresolved: the objects load, no twin is written
  };
  // Loads a data file through a file loader: at once, or at the commit of
  // the open transaction. Errors that are neither the user's answers nor
  // a damaged twin without source pass on.
  TFileLoadResult LoadFileWithResult(std::string_view file_name, const TFileLoadOptions& options);
  TSuperXanObject* LoadFile(std::string_view file_name, TNewList* loaded = nullptr,
                            TXanFileLoader* loader = nullptr) {
    return LoadFileWithResult(file_name, {loaded, loader}).first;
  }

  // The objects of loads whose caller took none; they live with the process.
  static TNewList& UnclaimedObjects();

 private:
  TSuperXanObject* LoadDescribedText(std::string_view text, std::string description, TNewList* loaded,
                                     TAfterLoadCallback callback, void* value, std::string* error);
};

}  // namespace xan

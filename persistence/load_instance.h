// The record of one load: what it created, the class and property tables
// of the stream, the references it must fix up once every object exists,
// and the notations that remember which values were written as references
// so that a later save writes them back as references.
//
// Notation keys are built from identities: "<object>$<property record>"
// for a published property, "<object>\xA3<Xanor property>" for a Xanor
// property, "<list>*<position>" for a list element and "<dico>!<key>" for a
// dictionary value (identities as decimal numbers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/class_block_allocator.h"
#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/singleton.h"
#include "persistence/qvlbin_helper.h"

namespace xan {

class TQVLLoadInstance;

// Every object a load created, in creation order.
class TXanLoadedList : public TNewList {
  XAN_CLASS(TXanLoadedList, TNewList)

 public:
  using TNewList::TNewList;
};

// While on, an object joins a load record's created list only once.
class TAssertQVLLoadedListNoDoublon : public TSuperXanObjectSingleton {
  XAN_CLASS(TAssertQVLLoadedListNoDoublon, TSuperXanObjectSingleton)
  XAN_SINGLETON(TAssertQVLLoadedListNoDoublon)

 public:
  void Set(bool on) { on_ = on; }
  bool on() const { return on_; }
  // The switch when the singleton exists, else off.
  static bool IsOn() { return Instance() != nullptr && Instance()->on_; }

 private:
  bool on_ = false;
};

// ---- Reference notations -------------------------------------------------------

// A property value that was written as a reference (Xanor when `xanor` is set).
class TNotationPointeeInfo : public TSuperXanObject {
  XAN_CLASS(TNotationPointeeInfo, TSuperXanObject)

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TNotationPointeeInfo, false)
  TNotationPointeeInfo() = default;
  TNotationPointeeInfo(const TSuperXanObject* object, const TPropInfo* property, const TXanPropInfo* xanor,
                       std::string name)
      : object(object), property(property), xanor(xanor), name(std::move(name)) {}
  const TSuperXanObject* object = nullptr;
  const TPropInfo* property = nullptr;
  const TXanPropInfo* xanor = nullptr;
  std::string name;
};

class TNotationPointeeListInfo : public TNotationPointeeInfo {
  XAN_CLASS(TNotationPointeeListInfo, TNotationPointeeInfo)

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TNotationPointeeListInfo, false)
  TNotationPointeeListInfo() = default;
  TNotationPointeeListInfo(const TSuperXanObject* list, int position, std::string name)
      : TNotationPointeeInfo(list, nullptr, nullptr, std::move(name)), position(position) {}
  int position = 0;
};

class TNotationPointeeDicoInfo : public TNotationPointeeInfo {
  XAN_CLASS(TNotationPointeeDicoInfo, TNotationPointeeInfo)

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TNotationPointeeDicoInfo, false)
  TNotationPointeeDicoInfo() = default;
  TNotationPointeeDicoInfo(const TSuperXanObject* dico, std::string key, std::string name)
      : TNotationPointeeInfo(dico, nullptr, nullptr, std::move(name)), key(std::move(key)) {}
  std::string key;
};

// ---- Fix-ups -------------------------------------------------------------------

// Where a fix-up stores what it finds: a published property, a Xanor
// property, a list position or a dictionary key. A list or dictionary that
// a property holds is reached through the property's getter: the setter
// may have copied the items into a container of its own (a Xanor
// property's always does), and the one the load built is then not the
// object's.
struct TFixUpTarget {
  TSuperXanObject* object = nullptr;  // owner of the property, or of the property's container
  const TPropInfo* property = nullptr;
  const TXanPropInfo* xanor = nullptr;
  TSuperNewList* list = nullptr;  // the list built, when no property holds it or it has no getter
  int position = -1;
  TXanDico* dico = nullptr;  // likewise for a dictionary
  std::string key;

  // The list a position refers to now, or null.
  TSuperNewList* CurrentList() const;
  // The dictionary a key refers to now, or null.
  TXanDico* CurrentDico() const;
};

// A reference by name (tag 11) that was not found while reading.
class TCorrector_With_QVLLoadInstance : public TSuperXanObject {
  XAN_CLASS(TCorrector_With_QVLLoadInstance, TSuperXanObject)

 public:
  TCorrector_With_QVLLoadInstance() = default;
  TCorrector_With_QVLLoadInstance(TQVLLoadInstance* record, std::string name, std::string name_space,
                                  TFixUpTarget target);
  // Looks the name up in its namespace and stores the answer; a name still
  // missing is reported to TCorrectorError and answers false.
  bool Run();
  const std::string& name() const { return name_; }
  TFixUpTarget& target() { return target_; }

 protected:
  virtual void Store(TSuperXanObject* found, bool is_temporary) = 0;
  TQVLLoadInstance* record_ = nullptr;
  std::string name_;
  std::string namespace_;
  TFixUpTarget target_;
};

class TNameCorrector2 : public TCorrector_With_QVLLoadInstance {
  XAN_CLASS(TNameCorrector2, TCorrector_With_QVLLoadInstance)

 public:
  using TCorrector_With_QVLLoadInstance::TCorrector_With_QVLLoadInstance;

 protected:
  void Store(TSuperXanObject* found, bool is_temporary) override;
};

class TListCorrector : public TCorrector_With_QVLLoadInstance {
  XAN_CLASS(TListCorrector, TCorrector_With_QVLLoadInstance)

 public:
  using TCorrector_With_QVLLoadInstance::TCorrector_With_QVLLoadInstance;

 protected:
  void Store(TSuperXanObject* found, bool is_temporary) override;
};

class TDicoCorrector : public TCorrector_With_QVLLoadInstance {
  XAN_CLASS(TDicoCorrector, TCorrector_With_QVLLoadInstance)

 public:
  using TCorrector_With_QVLLoadInstance::TCorrector_With_QVLLoadInstance;

 protected:
  void Store(TSuperXanObject* found, bool is_temporary) override;
};

// Collects the fix-ups that failed: "L'objet <x> dans le namespace <y> est
// introuvable dans la BD", one message each.
class TCorrectorError : public TSuperXanObjectSingleton {
  XAN_CLASS(TCorrectorError, TSuperXanObjectSingleton)
  XAN_SINGLETON(TCorrectorError)

 public:
  void Report(std::string message);
  const std::vector<std::string>& messages() const { return messages_; }
  void Clear() { messages_.clear(); }

 private:
  std::vector<std::string> messages_;
};

// A reference (tags 25, 26) whose name was not found while reading:
// resolved once every object exists; a name still missing leaves the
// target unchanged.
class TNotationPointee_LoadQVLBin_Common : public TSuperXanObject {
  XAN_CLASS(TNotationPointee_LoadQVLBin_Common, TSuperXanObject)

 public:
  TNotationPointee_LoadQVLBin_Common() = default;
  TNotationPointee_LoadQVLBin_Common(TQVLLoadInstance* record, std::string name, std::string name_space,
                                     TFixUpTarget target);
  void Run();
  TFixUpTarget& target() { return target_; }

 protected:
  // Stores the value; answers whether the target took it.
  virtual bool Assign(TSuperXanObject* found) = 0;
  TQVLLoadInstance* record_ = nullptr;
  std::string name_;
  std::string namespace_;
  TFixUpTarget target_;
};

class TNotationPointee_LoadQVLBin : public TNotationPointee_LoadQVLBin_Common {
  XAN_CLASS(TNotationPointee_LoadQVLBin, TNotationPointee_LoadQVLBin_Common)

 public:
  using TNotationPointee_LoadQVLBin_Common::TNotationPointee_LoadQVLBin_Common;

 protected:
  bool Assign(TSuperXanObject* found) override;
};

class TNotationPointeeXanor_LoadQVLBin : public TNotationPointee_LoadQVLBin_Common {
  XAN_CLASS(TNotationPointeeXanor_LoadQVLBin, TNotationPointee_LoadQVLBin_Common)

 public:
  using TNotationPointee_LoadQVLBin_Common::TNotationPointee_LoadQVLBin_Common;

 protected:
  bool Assign(TSuperXanObject* found) override;
};

class TNotationPointeeList_LoadQVLBin : public TNotationPointee_LoadQVLBin_Common {
  XAN_CLASS(TNotationPointeeList_LoadQVLBin, TNotationPointee_LoadQVLBin_Common)

 public:
  using TNotationPointee_LoadQVLBin_Common::TNotationPointee_LoadQVLBin_Common;

 protected:
  bool Assign(TSuperXanObject* found) override;
};

class TNotationPointeeDico_LoadQVLBin : public TNotationPointee_LoadQVLBin_Common {
  XAN_CLASS(TNotationPointeeDico_LoadQVLBin, TNotationPointee_LoadQVLBin_Common)

 public:
  using TNotationPointee_LoadQVLBin_Common::TNotationPointee_LoadQVLBin_Common;

 protected:
  bool Assign(TSuperXanObject* found) override;
};

// Stores a Xanor reference: vectors, matrices and colours take a value
// object's payload, list kinds take a list of their class. Answers whether
// the property took it.
bool AssignXanorReference(TSuperXanObject& object, const TXanPropInfo& property, TSuperXanObject* value);

// ---- The load record -----------------------------------------------------------

class TQVLLoadInstance : public TSuperXanObject {
  XAN_CLASS(TQVLLoadInstance, TSuperXanObject)

 public:
  static constexpr int kNotationTableSize = 73;
  static constexpr const char* kFromMemoryStream = "A partir d'un memory stream";

  explicit TQVLLoadInstance(std::string description = {});

  // The stream's tables (non-optimised variant): slots by index, null
  // where the stream gave no entry.
  std::vector<const TXanClass*>& classes() { return classes_; }
  const std::vector<const TXanClass*>& classes() const { return classes_; }
  const TQVLBinPropertyInfo* PropertyAt(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < properties_.size()
               ? properties_[static_cast<size_t>(index)]
               : nullptr;
  }
  // Takes `info`.
  void SetProperty(size_t index, TQVLBinPropertyInfo* info);
  size_t PropertySlotCount() const { return properties_.size(); }

  const std::string& description() const { return description_; }
  void set_description(std::string description) { description_ = std::move(description); }
  bool failed() const { return failed_; }
  void set_failed(bool failed) { failed_ = failed; }
  // The file recorded with every named object the load registers.
  const std::string& file_name() const { return file_name_; }
  void set_file_name(std::string file_name) { file_name_ = std::move(file_name); }

  // Marks the object held and appends it (once, while the no-duplicates
  // switch is on).
  void AddCreated(TSuperXanObject* object);
  TXanLoadedList& created() { return *created_; }
  TNewList& top_level() { return *top_level_; }
  TNewList& named() { return *named_; }
  TNewStringList& strings() { return *strings_; }

  // Reference notations (see the file comment); Find answers null when none.
  void AddNotation(const TSuperXanObject& object, const TPropInfo& property, std::string name);
  void AddXanorNotation(const TSuperXanObject& object, const TXanPropInfo& property, std::string name);
  void AddListNotation(const TSuperXanObject& list, int position, std::string name);
  void AddDicoNotation(const TSuperXanObject& dico, std::string_view key, std::string name);
  const std::string* FindNotation(const TSuperXanObject& object, const TPropInfo& property) const;
  const std::string* FindXanorNotation(const TSuperXanObject& object, const TXanPropInfo& property) const;
  const std::string* FindListNotation(const TSuperXanObject& list, int position) const;
  const std::string* FindDicoNotation(const TSuperXanObject& dico, std::string_view key) const;
  bool HasNotations() const { return !notation_entries_.empty(); }
  // Moves the element notations of one list or dictionary to another, for
  // a setter that copied the items into a container of its own.
  void MoveContainerNotations(const TSuperXanObject& from, const TSuperXanObject& to);

  // Takes the fix-up.
  void QueueNameFixUp(TCorrector_With_QVLLoadInstance* fix_up);
  void AddDeferredFixUp(TNotationPointee_LoadQVLBin_Common* fix_up);
  size_t PendingFixUps() const;
  // Name fix-ups in queue order (a failure sets the failure flag), then the
  // deferred ones in creation order; both queues are emptied.
  void RunFixUps();

  using TAfterLoadCallback = void (*)(void* value, TSuperXanObject* object);
  // Every created object's first after-load hook, then every one's second,
  // then the callback for each when one is given.
  void RunAfterLoadHooks(TAfterLoadCallback callback = nullptr, void* value = nullptr);

  // Appends every created object to `list` and empties the created list.
  void HandOverCreated(TNewList& list);
  // A failed load: gives up every created object in creation order (an
  // owner goes before what it holds, and owners skip held objects), and
  // forgets the fix-ups and notations, which point at them.
  void FreeCreated();

  // The parsed file's dependency packet, owned.
  TSuperXanObject* dependency_packet() const { return dependency_packet_; }
  void set_dependency_packet(TSuperXanObject* packet);

  void DestroyContent() override;

 private:
  void AddNotationEntry(TNotationPointeeInfo* entry);
  // Files the entries made since the last call under their keys.
  void IndexNotations() const;
  const std::string* FindNotationEntry(std::string_view key) const;
  void FreeFixUps();
  void FreeNotations();

  std::vector<const TXanClass*> classes_;
  std::vector<TQVLBinPropertyInfo*> properties_;  // owned
  std::string description_;
  bool failed_ = false;
  std::vector<TCorrector_With_QVLLoadInstance*> name_fix_ups_;  // owned
  TXanLoadedList* created_;
  TNewList* top_level_;
  TNewList* named_;
  TNewStringList* strings_;
  // Every notation entry made, in order, replaced ones included; owned. A
  // load makes one per reference it reads, and most loads are never saved:
  // the table by key is made by the first look-up.
  std::vector<TNotationPointeeInfo*> notation_entries_;
  mutable TXanDico* notations_ = nullptr;  // key -> the newest entry of the key, among the first
  mutable size_t indexed_count_ = 0;       // `indexed_count_` entries

  std::vector<TNotationPointee_LoadQVLBin_Common*>* deferred_ = nullptr;  // owned
  std::string file_name_;
  TSuperXanObject* dependency_packet_ = nullptr;
};

}  // namespace xan

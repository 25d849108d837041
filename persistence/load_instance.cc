// Load records, reference notations and fix-ups.
#include "persistence/load_instance.h"

#include <charconv>

#include "core/debug_hook.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"
#include "platform/errors.h"
#include "platform/host_ui.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanLoadedList)
XAN_IMPLEMENT_CLASS(TAssertQVLLoadedListNoDoublon)
XAN_IMPLEMENT_CLASS(TNotationPointeeInfo)
XAN_IMPLEMENT_CLASS(TNotationPointeeListInfo)
XAN_IMPLEMENT_CLASS(TNotationPointeeDicoInfo)
XAN_IMPLEMENT_CLASS(TCorrector_With_QVLLoadInstance)
XAN_IMPLEMENT_CLASS(TNameCorrector2)
XAN_IMPLEMENT_CLASS(TListCorrector)
XAN_IMPLEMENT_CLASS(TDicoCorrector)
XAN_IMPLEMENT_CLASS(TCorrectorError)
XAN_IMPLEMENT_CLASS(TNotationPointee_LoadQVLBin_Common)
XAN_IMPLEMENT_CLASS(TNotationPointee_LoadQVLBin)
XAN_IMPLEMENT_CLASS(TNotationPointeeXanor_LoadQVLBin)
XAN_IMPLEMENT_CLASS(TNotationPointeeList_LoadQVLBin)
XAN_IMPLEMENT_CLASS(TNotationPointeeDico_LoadQVLBin)
XAN_IMPLEMENT_CLASS(TQVLLoadInstance)

namespace {

// "<first><separator><second>", identities as decimal numbers, built on
// the stack: every reference a load reads makes one.
struct TIdentityKey {
  // Sized for the longest key an IdentityKey can build: a 64-bit identity has at most 20 decimal
  // digits, so 20 + 1 separator + 20 for a second identity (or 11 for a negative int position such
  // as "-2147483648") is at most 41 of the 48 bytes.
  char bytes[48];
  size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// TSecond is either an identity cast to uintptr_t or an int list position; std::to_chars writes
// either in decimal with no padding.
template <class TSecond>
TIdentityKey IdentityKey(const void* first, char separator, TSecond second) {
  TIdentityKey key;
  // The first number is bounded to the first 20 bytes, which holds any 64-bit value, so the
  // separator and second number always have at least 27 bytes left.
  char* end = std::to_chars(key.bytes, key.bytes + 20, reinterpret_cast<uintptr_t>(first)).ptr;
  *end++ = separator;
  end = std::to_chars(end, key.bytes + sizeof key.bytes, second).ptr;
  // The buffer is not null-terminated; size is what view() uses, and the view is valid only while
  // the TIdentityKey lives.
  key.size = static_cast<size_t>(end - key.bytes);
  return key;
}

// Native and Xanor keys differ only by separator, so an entry for a published property and one for
// a Xanor property of the same object never share a key.
TIdentityKey NativeKey(const TSuperXanObject& object, const TPropInfo& property) {
  return IdentityKey(&object, '$', reinterpret_cast<uintptr_t>(&property));
}
TIdentityKey XanorKey(const TSuperXanObject& object, const TXanPropInfo& property) {
  return IdentityKey(&object, '\xA3', reinterpret_cast<uintptr_t>(&property));
}
// A negative position is written with its minus sign, so for example list identity 4096 and
// position -1 give "4096*-1".
TIdentityKey ListKey(const TSuperXanObject& list, int position) { return IdentityKey(&list, '*', position); }
// Built as a std::string rather than a TIdentityKey because the dictionary key has no length
// bound, for example identity 4096 and key "abc" give "4096!abc".
std::string DicoKey(const TSuperXanObject& dico, std::string_view key) {
  std::string text = std::to_string(reinterpret_cast<uintptr_t>(&dico));
  text += '!';
  text.append(key);
  return text;
}

// A found object that is a value made for the lookup: kept by the load when
// the target now holds it, given up otherwise.
void SettleTemporary(TQVLLoadInstance* record, TSuperXanObject* found, bool is_temporary, bool kept) {
  // A value that was not made for the lookup needs no settling here.
  if (!is_temporary) return;
  // A kept temporary passes to the record's created list, where AddCreated marks it held. With no
  // record, or when the target did not keep it, the temporary is freed.
  if (kept && record != nullptr) {
    record->AddCreated(found);
  } else {
    ::xan::FreeObject(found);
  }
}

// Stores into a list position or under a dictionary key; answers whether it did.
bool StoreInContainer(const TFixUpTarget& target, TSuperXanObject* found) {
  // A target with a dictionary is always treated as a dictionary target, whatever its list and
  // position say.
  if (target.dico != nullptr) {
    TXanDico* dico = target.CurrentDico();
    if (dico == nullptr) return false;
    dico->Set(target.key, found);
    return true;
  }
  TSuperNewList* list = target.CurrentList();
  // Put only replaces an existing element, so the position must fall inside the current count; for
  // example, with Count 3, position 3 answers false and nothing is stored.
  if (list == nullptr || target.position < 0 || target.position >= list->Count()) return false;
  list->Put(target.position, found);
  return true;
}

}  // namespace

// ---- Fix-ups -------------------------------------------------------------------

namespace {
// What a published object property holds now, when it can be asked.
TSuperXanObject* HeldByProperty(const TFixUpTarget& target) {
  // Without an owner, a property or a getter, the callers fall back to the container recorded in
  // the target.
  if (target.object == nullptr || target.property == nullptr || target.property->get_object == nullptr)
    return nullptr;
  return target.property->get_object(*target.object);
}
}  // namespace

TSuperNewList* TFixUpTarget::CurrentList() const {
  // The getter's container comes first: after a setter copied the items, it is the one the object
  // actually holds.
  if (TSuperXanObject* held = HeldByProperty(*this); held != nullptr && held->Is<TSuperNewList>())
    return static_cast<TSuperNewList*>(held);
  if (list != nullptr) return list;
  // A Xanor object-list property is read straight from the object when no list was recorded.
  if (object != nullptr && xanor != nullptr && xanor->kind() == TXanorKind::kObjectList) {
    return xanor->Get<TNewList*>(*object);
  }
  return nullptr;
}

TXanDico* TFixUpTarget::CurrentDico() const {
  // Unlike CurrentList, there is no Xanor fallback: a held dictionary, else the recorded one.
  if (TSuperXanObject* held = HeldByProperty(*this); held != nullptr && held->Is<TXanDico>())
    return static_cast<TXanDico*>(held);
  return dico;
}

TCorrector_With_QVLLoadInstance::TCorrector_With_QVLLoadInstance(TQVLLoadInstance* record, std::string name,
                                                                 std::string name_space, TFixUpTarget target)
    : record_(record),
      name_(std::move(name)),
      namespace_(std::move(name_space)),
      target_(std::move(target)) {}

// A missing database counts as "not found", so every queued name is reported as an error rather
// than silently skipped.
bool TCorrector_With_QVLLoadInstance::Run() {
  TQVLDatabase* database = TQVLDatabase::Instance();
  const TQVLDatabase::TFound found =
      database != nullptr ? database->Find(name_, namespace_) : TQVLDatabase::TFound{};
  if (found.object == nullptr) {
    EnsureSingleton<TCorrectorError>()->Report("L'objet <" + name_ + "> dans le namespace <" + namespace_ +
                                               "> est introuvable dans la BD");
    return false;
  }
  // Store decides, through the subclass, whether the target keeps a temporary value.
  Store(found.object, found.is_temporary);
  return true;
}

void TNameCorrector2::Store(TSuperXanObject* found, bool is_temporary) {
  // A temporary value triggers a warning with Abort and Ignore choices. Abort leaves through
  // ExitOnDialogAbort, and Ignore goes on to assign the value.
  if (is_temporary) {
    // Il y a des relations entre les propriétés au sein de l'objet :
    const std::string text =
        "Il y a des relations entre les propri\xE9t\xE9s au sein de l'objet : " + NameOf(target_.object);
    if (host::ShowMessage(text, "Attention", host::MessageIcon::kWarning,
                          host::MessageButtons::kAbortIgnore) == host::MessageResult::kAbort) {
      ExitOnDialogAbort();
    }
  }
  // Only an object-kind property holds the found object itself. For other kinds, the temporary
  // counts as not kept and is freed by SettleTemporary.
  const bool kept =
      AssignValue(*target_.object, *target_.property, found) && target_.property->kind == TTypeKind::tkClass;
  SettleTemporary(record_, found, is_temporary, kept);
}

// List and dictionary correctors share StoreInContainer, which picks the dictionary path when
// target_.dico is set.
void TListCorrector::Store(TSuperXanObject* found, bool is_temporary) {
  SettleTemporary(record_, found, is_temporary, StoreInContainer(target_, found));
}

void TDicoCorrector::Store(TSuperXanObject* found, bool is_temporary) {
  SettleTemporary(record_, found, is_temporary, StoreInContainer(target_, found));
}

// Each message goes to the debug output at once and is kept until Clear, one entry per failed
// fix-up.
void TCorrectorError::Report(std::string message) {
  CoreDebugLine(message);
  messages_.push_back(std::move(message));
}

TNotationPointee_LoadQVLBin_Common::TNotationPointee_LoadQVLBin_Common(TQVLLoadInstance* record,
                                                                       std::string name,
                                                                       std::string name_space,
                                                                       TFixUpTarget target)
    : record_(record),
      name_(std::move(name)),
      namespace_(std::move(name_space)),
      target_(std::move(target)) {}

// Unlike the name corrector, a missing database or name is silent here and does not mark the load
// as failed.
void TNotationPointee_LoadQVLBin_Common::Run() {
  TQVLDatabase* database = TQVLDatabase::Instance();
  if (database == nullptr) return;
  const TQVLDatabase::TFound found = database->Find(name_, namespace_);
  if (found.object == nullptr) return;  // the target keeps its value
  const bool stored = Assign(found.object);
  // Only an object property or a container keeps the very value object.
  const bool kept = stored && (target_.dico != nullptr || target_.position >= 0 ||
                               (target_.property != nullptr && target_.property->kind == TTypeKind::tkClass));
  SettleTemporary(record_, found.object, found.is_temporary, kept);
}

// Requires both target_.object and target_.property; the deferred fix-up must have been queued
// with them set.
bool TNotationPointee_LoadQVLBin::Assign(TSuperXanObject* found) {
  return AssignValue(*target_.object, *target_.property, found);
}

bool TNotationPointeeXanor_LoadQVLBin::Assign(TSuperXanObject* found) {
  return AssignXanorReference(*target_.object, *target_.xanor, found);
}

bool TNotationPointeeList_LoadQVLBin::Assign(TSuperXanObject* found) {
  return StoreInContainer(target_, found);
}

bool TNotationPointeeDico_LoadQVLBin::Assign(TSuperXanObject* found) {
  return StoreInContainer(target_, found);
}

// Rejects a null value and an object outside the property's owner class, so SetRaw is never
// applied to an object of the wrong layout.
bool AssignXanorReference(TSuperXanObject& object, const TXanPropInfo& property, TSuperXanObject* value) {
  if (value == nullptr || !object.InheritsFrom(property.OwnerClass())) return false;
  switch (property.kind()) {
    case TXanorKind::kObjectList:
      if (!value->Is<TNewList>()) return false;
      // SetRaw receives the address of the pointer, so the property ends up holding the value list
      // itself.
      property.SetRaw(object, &value);
      return true;
    case TXanorKind::kStringList:
      if (!value->Is<TNewStringList>()) return false;
      property.SetRaw(object, &value);
      return true;
    default: return AssignValue(object, property, value);
  }
}

// ---- The load record -----------------------------------------------------------

TQVLLoadInstance::TQVLLoadInstance(std::string description)
    : description_(std::move(description)),
      created_(new TXanLoadedList),
      top_level_(new TNewList),
      named_(new TNewList),
      strings_(new TNewStringList) {}

// Grows the table with null slots on demand, for example index 5 on a table of 2 gives 6 slots
// with slots 2 to 4 null. An occupied slot's previous info is freed before it is replaced.
void TQVLLoadInstance::SetProperty(size_t index, TQVLBinPropertyInfo* info) {
  if (index >= properties_.size()) properties_.resize(index + 1, nullptr);
  if (properties_[index] != nullptr) properties_[index]->Free();
  properties_[index] = info;
}

void TQVLLoadInstance::AddCreated(TSuperXanObject* object) {
  // The held flag is set even when the duplicate check then skips the append.
  object->SetFlag(kFlagHeld, true);
  // IndexOf walks the whole created list, so the check costs one scan per added object while the
  // switch is on.
  if (TAssertQVLLoadedListNoDoublon::IsOn() && created_->IndexOf(object) >= 0) return;
  created_->Add(object);
}

void TQVLLoadInstance::AddNotationEntry(TNotationPointeeInfo* entry) { notation_entries_.push_back(entry); }

void TQVLLoadInstance::IndexNotations() const {
  // The table is created on the first look-up; const methods can build it because notations_ and
  // indexed_count_ are mutable.
  if (notations_ == nullptr) notations_ = new TXanDico(kNotationTableSize);
  // Indexing resumes where the last call stopped, so entries added between look-ups are filed
  // without re-reading the older ones.
  for (; indexed_count_ < notation_entries_.size(); ++indexed_count_) {
    TNotationPointeeInfo* entry = notation_entries_[indexed_count_];
    // A later entry of a key replaces the earlier one.
    if (entry->Is<TNotationPointeeListInfo>()) {
      notations_->Set(ListKey(*entry->object, static_cast<TNotationPointeeListInfo*>(entry)->position).view(),
                      entry);
    } else if (entry->Is<TNotationPointeeDicoInfo>()) {
      notations_->Set(DicoKey(*entry->object, static_cast<TNotationPointeeDicoInfo*>(entry)->key), entry);
    } else if (entry->xanor != nullptr) {
      notations_->Set(XanorKey(*entry->object, *entry->xanor).view(), entry);
    } else {
      notations_->Set(NativeKey(*entry->object, *entry->property).view(), entry);
    }
  }
}

// The answer points at the name inside the entry, valid until FreeNotations frees the entries.
const std::string* TQVLLoadInstance::FindNotationEntry(std::string_view key) const {
  if (notation_entries_.empty()) return nullptr;
  IndexNotations();
  const auto* entry = notations_->Get<TNotationPointeeInfo>(key);
  return entry == nullptr ? nullptr : &entry->name;
}

void TQVLLoadInstance::AddNotation(const TSuperXanObject& object, const TPropInfo& property,
                                   std::string name) {
  AddNotationEntry(new TNotationPointeeInfo(&object, &property, nullptr, std::move(name)));
}

void TQVLLoadInstance::AddXanorNotation(const TSuperXanObject& object, const TXanPropInfo& property,
                                        std::string name) {
  AddNotationEntry(new TNotationPointeeInfo(&object, nullptr, &property, std::move(name)));
}

void TQVLLoadInstance::AddListNotation(const TSuperXanObject& list, int position, std::string name) {
  AddNotationEntry(new TNotationPointeeListInfo(&list, position, std::move(name)));
}

void TQVLLoadInstance::AddDicoNotation(const TSuperXanObject& dico, std::string_view key, std::string name) {
  AddNotationEntry(new TNotationPointeeDicoInfo(&dico, std::string(key), std::move(name)));
}

const std::string* TQVLLoadInstance::FindNotation(const TSuperXanObject& object,
                                                  const TPropInfo& property) const {
  // Checking for entries first skips building a key at all; for dictionary keys, this also avoids
  // a string allocation.
  return notation_entries_.empty() ? nullptr : FindNotationEntry(NativeKey(object, property).view());
}

const std::string* TQVLLoadInstance::FindXanorNotation(const TSuperXanObject& object,
                                                       const TXanPropInfo& property) const {
  return notation_entries_.empty() ? nullptr : FindNotationEntry(XanorKey(object, property).view());
}

const std::string* TQVLLoadInstance::FindListNotation(const TSuperXanObject& list, int position) const {
  return notation_entries_.empty() ? nullptr : FindNotationEntry(ListKey(list, position).view());
}

const std::string* TQVLLoadInstance::FindDicoNotation(const TSuperXanObject& dico,
                                                      std::string_view key) const {
  return notation_entries_.empty() ? nullptr : FindNotationEntry(DicoKey(dico, key));
}

// Moving onto itself would change nothing and would drop the table needlessly.
void TQVLLoadInstance::MoveContainerNotations(const TSuperXanObject& from, const TSuperXanObject& to) {
  if (&from == &to) return;
  bool moved = false;
  for (TNotationPointeeInfo* entry : notation_entries_) {
    // Only list and dictionary element entries follow the container; property notations on the
    // same object stay.
    if (entry->object != &from ||
        (!entry->Is<TNotationPointeeListInfo>() && !entry->Is<TNotationPointeeDicoInfo>()))
      continue;
    entry->object = &to;
    moved = true;
  }
  // Nothing moved, or no table built yet: the next look-up indexes the entries with their new
  // container anyway.
  if (!moved || notations_ == nullptr) return;
  // Keys name the container: index everything again.
  notations_->Free();
  notations_ = nullptr;
  // With the count at zero, the next look-up files every entry again under keys built from its new
  // container.
  indexed_count_ = 0;
}

void TQVLLoadInstance::QueueNameFixUp(TCorrector_With_QVLLoadInstance* fix_up) {
  name_fix_ups_.push_back(fix_up);
}

void TQVLLoadInstance::AddDeferredFixUp(TNotationPointee_LoadQVLBin_Common* fix_up) {
  // Allocated on first use; a null pointer means no deferred fix-up was ever queued.
  if (deferred_ == nullptr) deferred_ = new std::vector<TNotationPointee_LoadQVLBin_Common*>;
  deferred_->push_back(fix_up);
}

size_t TQVLLoadInstance::PendingFixUps() const {
  return name_fix_ups_.size() + (deferred_ != nullptr ? deferred_->size() : 0);
}

// Name fix-ups run before the deferred ones, and only their failures set failed_. Afterwards both
// queues are freed, so each fix-up runs at most once.
void TQVLLoadInstance::RunFixUps() {
  for (TCorrector_With_QVLLoadInstance* fix_up : name_fix_ups_) {
    if (!fix_up->Run()) failed_ = true;
  }
  if (deferred_ != nullptr) {
    for (TNotationPointee_LoadQVLBin_Common* fix_up : *deferred_) fix_up->Run();
  }
  FreeFixUps();
}

void TQVLLoadInstance::FreeFixUps() {
  for (TCorrector_With_QVLLoadInstance* fix_up : name_fix_ups_) fix_up->Free();
  name_fix_ups_.clear();
  if (deferred_ != nullptr) {
    for (TNotationPointee_LoadQVLBin_Common* fix_up : *deferred_) fix_up->Free();
    delete deferred_;
    deferred_ = nullptr;
  }
}

void TQVLLoadInstance::RunAfterLoadHooks(TAfterLoadCallback callback, void* value) {
  // Every created object's AfterLoad runs before any AfterLoadAll. Count is read again at each
  // step of each pass.
  for (int i = 0; i < created_->Count(); ++i) created_->Object(i)->AfterLoad();
  for (int i = 0; i < created_->Count(); ++i) created_->Object(i)->AfterLoadAll();
  if (callback == nullptr) return;
  for (int i = 0; i < created_->Count(); ++i) callback(value, created_->Object(i));
}

void TQVLLoadInstance::HandOverCreated(TNewList& list) {
  // The objects are not freed: the created list is emptied, and the objects now belong to `list`.
  // Their held flag is left as AddCreated set it.
  for (int i = 0; i < created_->Count(); ++i) list.Add(created_->Object(i));
  created_->Clear();
}

void TQVLLoadInstance::FreeCreated() {
  // Fix-ups and notations point at the created objects, so they are dropped before the objects are
  // freed.
  FreeFixUps();
  FreeNotations();
  for (int i = 0; i < created_->Count(); ++i) ::xan::FreeObject(created_->Object(i));
  created_->Clear();
  // top_level_ and named_ only refer to objects already freed above, so they are cleared, not
  // freed item by item.
  top_level_->Clear();
  named_->Clear();
}

void TQVLLoadInstance::FreeNotations() {
  // Frees every entry, replaced ones included, and resets the index count so a later table starts
  // from the first entry.
  for (TNotationPointeeInfo* entry : notation_entries_) entry->Free();
  notation_entries_.clear();
  indexed_count_ = 0;
  if (notations_ == nullptr) return;
  notations_->Free();
  notations_ = nullptr;
}

void TQVLLoadInstance::set_dependency_packet(TSuperXanObject* packet) {
  // Setting the packet it already holds keeps it; any other value frees the previous packet first.
  if (dependency_packet_ != packet) ::xan::FreeObject(dependency_packet_);
  dependency_packet_ = packet;
}

void TQVLLoadInstance::DestroyContent() {
  FreeFixUps();
  FreeNotations();
  for (TQVLBinPropertyInfo* info : properties_) {
    if (info != nullptr) info->Free();
  }
  properties_.clear();
  // The three lists are emptied before being freed. The objects in them are not freed here; the
  // created objects are freed only by FreeCreated.
  for (TNewList* list : {static_cast<TNewList*>(created_), top_level_, named_}) {
    list->Clear();
    ::xan::FreeObject(list);
  }
  ::xan::FreeObject(strings_);
  ::xan::FreeObject(dependency_packet_);
  // Reset after freeing so the record no longer points at the given-up packet.
  dependency_packet_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan

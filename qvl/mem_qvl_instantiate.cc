// The model made live: objects created and filled, values assigned to
// properties, lists and maps built, names resolved or deferred, templates
// and prototypes applied, binary operations evaluated.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/debug_hook.h"
#include "persistence/class_registry.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/property_explorer.h"
#include "persistence/property_values.h"
#include "persistence/value_lists.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "qvl/mem_qvl.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"

namespace xan {
namespace {

TQVLDatabase& Database() { return *EnsureSingleton<TQVLDatabase>(); }

const TPropInfo* PublishedProperty(const TSuperXanObject& object, std::string_view name) {
  return object.ClassType().FindPublishedProperty(name);
}

// A model value stored into a live object: it must survive the load's
// deallocation list (kept), and it joins the load record's objects (held,
// so that containers leave it to the record); each of the two gives it
// up in its turn.
TSuperXanObject* ShareValue(TSuperXanObject* value, TQVLLoadInstance* load) {
  // A null value, or one already carrying kFlagHeld, comes back untouched, so sharing the same
  // value twice neither keeps it again nor counts a second use.
  if (value == nullptr || value->HasFlag(kFlagHeld)) return value;
  // The value is kept even with no load record; only the use count and the record entry depend on
  // `load`.
  KeepModelValue(value);
  if (load == nullptr) return value;
  // The use count is raised on whichever base the value has, so that the load record's later
  // release of the value is balanced by this use.
  if (value->Is<TXANBBase>()) static_cast<TXANBBase*>(value)->AddUse();
  if (value->Is<TMemQVLBase>()) static_cast<TMemQVLBase*>(value)->AddUse();
  load->AddCreated(value);
  return value;
}

// Stores a typed value: an object property takes the value itself, any
// other property its converted value.
void AssignTypedValue(TSuperXanObject& target, std::string_view property_name, TXANBBase& value,
                      TQVLLoadInstance* load) {
  // A dynamic object gets the first chance; only when it refuses the member do published
  // properties and the value's own conversion get tried.
  if (IIQVLDynamicObject* dynamic = AsDynamicObject(target)) {
    if (dynamic->SetMemberValue(property_name, &value)) {
      ShareValue(&value, load);
      return;
    }
  }
  const TPropInfo* property = PublishedProperty(target, property_name);
  // For an object property the value itself is stored, and it is shared only if AssignValue
  // accepted it; a refused value is not handed to the load record.
  if (property != nullptr && property->kind == TTypeKind::tkClass) {
    if (AssignValue(target, *property, &value)) ShareValue(&value, load);
    return;
  }
  // Any other property, including an unknown name, is left to the typed value, which writes its
  // converted form; the value is not shared, since the property keeps no pointer to it.
  value.WriteToProperty(target, property_name);
}

// Stores a live container into the property: a published object property
// (the container then belongs to the load record, and the one the property
// held before is given up as the binary reader does), else a hand-declared
// property of `xanor_kind` (which copies it; the container is given up).
// Without either, the property-not-found message. Answers where it went.
enum class TStored { kNowhere, kPublished, kXanor };
TStored StoreContainer(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                       std::string_view property_name, TSuperXanObject* container, TXanorKind xanor_kind) {
  if (const TPropInfo* property = PublishedProperty(target, property_name)) {
    // The old container is read before the setter runs, so GiveUpReplaced can compare it with the
    // new one and give it up afterwards.
    TSuperXanObject* previous = property->kind == TTypeKind::tkClass && property->get_object != nullptr
                                    ? property->get_object(target)
                                    : nullptr;
    // A published property that is not of class kind, or whose setter refuses the container, falls
    // through to kNowhere; the caller then frees the container.
    if (property->kind == TTypeKind::tkClass && AssignValue(target, *property, container)) {
      if (load != nullptr) load->AddCreated(container);
      GiveUpReplaced(target, *property, previous, container);
      return TStored::kPublished;
    }
  } else if (const TXanPropInfo* xanor = XanorPropertyByName(target, property_name);
             xanor != nullptr && xanor->kind() == xanor_kind &&
             AssignXanorReference(target, *xanor, container)) {
    return TStored::kXanor;
  }
  // The message appears only when no published property exists. A published property that refused
  // the container stays silent, while a missing or mismatched hand-declared one is reported.
  if (PublishedProperty(target, property_name) == nullptr)
    ShowPropertyNotFound(property_name, context, target);
  return TStored::kNowhere;
}

// The operand of an evaluation as a typed value: names from the semantic
// groups, then from the object database. `owned` is set when the caller
// gives the answer up.
TXANBBase* OperandValue(TSuperXanObject* operand, TQVLLoadInstance* load, bool& owned) {
  // Cleared first, so every early return leaves the caller with nothing to free.
  owned = false;
  if (operand == nullptr) return nullptr;
  // A typed operand is answered as it is; it belongs to the model, so `owned` stays false.
  if (operand->Is<TXANBBase>()) return static_cast<TXANBBase*>(operand);
  if (operand->Is<TMemQVLBinaryOperation>()) {
    // A nested operation is evaluated recursively, so "a + b * c" trees are reduced bottom-up;
    // `owned` stays false for that result.
    return static_cast<TMemQVLBinaryOperation*>(operand)->Evaluate(load);
  }
  if (!operand->Is<TMemQVLName>()) return nullptr;
  const std::string& name = static_cast<TMemQVLName*>(operand)->Name();
  // The semantic group table is searched before the database, so a group entry shadows a database
  // object of the same name.
  if (TGroupeSemantique* entry = EnsureSingleton<TQVLGroupeSemantiqueTable>()->LookupEntry(name)) {
    RecordDependency(load, entry);
    if (entry->Data() != nullptr && entry->Data()->Is<TXANBBase>()) {
      return static_cast<TXANBBase*>(static_cast<TXANBBase*>(entry->Data())->ToModelValue());
    }
  }
  const TQVLDatabase::TFound found = Database().FindInCurrentNamespace(name);
  // A database object is answered only if it is a typed value; the caller must free it when the
  // lookup made it on the fly.
  if (found.object != nullptr && found.object->Is<TXANBBase>()) {
    owned = found.is_temporary;
    return static_cast<TXANBBase*>(found.object);
  }
  // A temporary object that is not a typed value is of no use here and is freed at once.
  if (found.is_temporary) ::xan::FreeObject(found.object);
  // Only a name found nowhere asks the user. Any answer but Abort gives the integer 0, so
  // evaluation can go on: with x missing and Ignore chosen, "x + 1" evaluates to 1. Abort answers
  // null.
  if (found.object == nullptr) {
    const host::MessageResult answer = host::ShowMessage(
        name + " est introuvable.", {}, host::MessageIcon::kError, host::MessageButtons::kAbortIgnore);
    if (answer != host::MessageResult::kAbort) return new TMemXANBInteger(0);
  }
  // Reached also when the name exists but is not a typed value; that case answers null with no
  // message.
  return nullptr;
}

std::string Describe(const TXANBBase* value) {
  // Used only to build the incompatible-types message; a missing operand shows as nil.
  if (value == nullptr) return "nil";
  return "[" + value->TextForm() + "] de type [" + value->ClassName() + "]";
}

// Two's-complement 32-bit arithmetic: the result wraps.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

// ---- Hooks, father, messages -------------------------------------------------------

TQVLLoadHooks& QVLLoadHooks() {
  // A function-local static, so the hooks exist on first use and are shared by every load; callers
  // fill in the callbacks they need.
  static TQVLLoadHooks hooks;
  return hooks;
}

bool LoadOnDemand(std::string_view name) {
  const TQVLLoadHooks& hooks = QVLLoadHooks();
  // Both callbacks must be set and `wants` must accept the name. The answer is true only when a
  // load was started; the callers here look the name up again instead of relying on it.
  if (hooks.wants == nullptr || hooks.load == nullptr || !hooks.wants(name)) return false;
  hooks.load(name);
  return true;
}

void RecordDependency(TQVLLoadInstance* load, const TSuperXanObject* what) {
  // Does nothing when no recorder is installed, so dependency tracking is optional.
  if (QVLLoadHooks().record_dependency != nullptr) QVLLoadHooks().record_dependency(load, what);
}

IIQVLDynamicObject* AsDynamicObject(TSuperXanObject& object) {
  void* dynamic = nullptr;
  // A COM-style query: any result other than S_OK means the object has no dynamic members.
  if (object.QueryInterface(IIQVLDynamicObject::kIID, &dynamic) != S_OK) return nullptr;
  return static_cast<IIQVLDynamicObject*>(dynamic);
}

namespace {
// The stack of fathers opened by TQVLFatherScope; its top is the object under construction that
// nested objects hang from.
std::vector<TSuperXanObject*>& Fathers() {
  static std::vector<TSuperXanObject*> fathers;
  return fathers;
}
}  // namespace

// Null when no scope is open, which a father-link member then stores as its property value.
TSuperXanObject* CurrentFather() { return Fathers().empty() ? nullptr : Fathers().back(); }
// The scope pushes on construction and pops on destruction. Because scopes are automatic objects,
// nesting unwinds in reverse order even on exceptions.
TQVLFatherScope::TQVLFatherScope(TSuperXanObject* father) { Fathers().push_back(father); }
TQVLFatherScope::~TQVLFatherScope() { Fathers().pop_back(); }

void ShowMemoryPhaseError(std::string_view text) {
  // [Phase mémoire]
  const std::string message = std::string("[Phase m\xE9moire]\r") + std::string(text);
  // Abort ends the program through ExitOnDialogAbort; Ignore returns, and the caller goes on with
  // its own failure path, usually a null result.
  if (host::ShowMessage(message, {}, host::MessageIcon::kError, host::MessageButtons::kAbortIgnore) ==
      host::MessageResult::kAbort) {
    ExitOnDialogAbort();
  }
}

// Only an OK button is offered, so a missing property never stops the load.
void ShowPropertyNotFound(std::string_view property_name, std::string_view context,
                          const TSuperXanObject& object) {
  host::ShowMessage("\r\nPropriete [" + std::string(property_name) + "] non trouvee dans l'object [" +
                        std::string(context) + "] de type [" + object.ClassName() + "]",
                    {}, host::MessageIcon::kError, host::MessageButtons::kOk);
}

// ---- Members -----------------------------------------------------------------------

void TMemQVLElement::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                      std::string_view context, std::string_view) {
  // An element with no value assigns nothing.
  if (value_ == nullptr) return;
  // The element passes its own Name(), not the incoming property name, so a member always targets
  // the property it is named after.
  if (value_->Is<TMemQVLBase>()) {
    static_cast<TMemQVLBase*>(value_)->AssignToProperty(target, load, context, Name());
  } else if (value_->Is<TXANBBase>()) {
    AssignTypedValue(target, Name(), *static_cast<TXANBBase*>(value_), load);
  }
}

void TMemQVLElementFatherLink::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance*,
                                                std::string_view context, std::string_view) {
  // The property is set to the innermost open father. The caller must have opened the father
  // scope, or the property is set to null.
  const TPropInfo* property = PublishedProperty(target, Name());
  if (property == nullptr) {
    ShowPropertyNotFound(Name(), context, target);
    return;
  }
  AssignValue(target, *property, CurrentFather());
}

void TMemQVLName::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                                   std::string_view property_name) {
  const TPropInfo* property = PublishedProperty(target, property_name);
  // Hand-declared properties are consulted only when no published property has that name.
  const TXanPropInfo* xanor = property == nullptr ? XanorPropertyByName(target, property_name) : nullptr;
  // A class-reference property takes the class of that name directly; the database is not
  // searched.
  if (xanor != nullptr && xanor->kind() == TXanorKind::kClassRef) {
    xanor->Set<const TXanClass*>(target, ClassByName(name_));
    return;
  }
  const TQVLDatabase::TFound found = Database().FindInCurrentNamespace(name_);
  if (found.object != nullptr) {
    RecordDependency(load, found.object);
    // A dynamic target takes the object with no notation recorded, and nothing is checked about
    // whether it accepted the member.
    if (IIQVLDynamicObject* dynamic = AsDynamicObject(target)) {
      dynamic->SetMemberValue(property_name, found.object);
    } else if (property != nullptr) {
      // The name is noted against the property only for a persistent object that the setter
      // accepted; a temporary one made by the lookup has no lasting identity to note.
      if (AssignValue(target, *property, found.object) && load != nullptr && !found.is_temporary) {
        load->AddNotation(target, *property, name_);
      }
    } else if (xanor != nullptr) {
      if (AssignXanorReference(target, *xanor, found.object) && load != nullptr && !found.is_temporary) {
        load->AddXanorNotation(target, *xanor, name_);
      }
    } else {
      ShowPropertyNotFound(property_name, context, target);
    }
    // A temporary object is freed here on every route above, once its assignment has been
    // attempted.
    if (found.is_temporary) ::xan::FreeObject(found.object);
    return;
  }
  // Not found and nowhere to put it: reported, and nothing is deferred or loaded.
  if (property == nullptr && xanor == nullptr) {
    ShowPropertyNotFound(property_name, context, target);
    return;
  }
  // An enumeration takes the name as one of its value names, compared case-insensitively. With
  // value names {alLeft, alRight}, the name "ALRIGHT" sets the ordinal 1.
  if (property != nullptr && property->kind == TTypeKind::tkEnumeration &&
      property->ordinal_type != nullptr && property->set_ordinal != nullptr) {
    const auto names = property->ordinal_type->value_names;
    for (size_t i = 0; i < names.size(); ++i) {
      if (CompareAsciiCaseless(names[i], name_) == 0) {
        property->set_ordinal(target, static_cast<int64_t>(i));
        return;
      }
    }
  }
  // Anything else is deferred until the name exists, in the current namespace captured now. A
  // published property gets a name corrector queued with the name fix-ups, while a hand-declared
  // one gets a deferred fix-up. With no load record, nothing is deferred.
  if (load != nullptr) {
    TFixUpTarget fix_up;
    fix_up.object = &target;
    fix_up.property = property;
    fix_up.xanor = xanor;
    if (property != nullptr) {
      load->QueueNameFixUp(new TNameCorrector2(load, name_, Database().CurrentNamespace(), fix_up));
    } else {
      load->AddDeferredFixUp(
          new TNotationPointeeXanor_LoadQVLBin(load, name_, Database().CurrentNamespace(), fix_up));
    }
  }
  // The on-demand load is started after the fix-up is queued, so the fix-up is in place whether or
  // not that load makes the name appear.
  LoadOnDemand(name_);
}

TSuperXanObject* TMemQVLName::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  // `pending` tells the caller the name does not exist yet, so it can note the slot for a later
  // fix-up.
  pending = false;
  const TQVLDatabase::TFound found = Database().FindInCurrentNamespace(name_);
  if (found.object != nullptr) {
    RecordDependency(load, found.object);
    // A value made by a property path belongs to the load record.
    if (found.is_temporary && load != nullptr) load->AddCreated(found.object);
    // A persistent object is answered as it is, with no new ownership taken here.
    return found.object;
  }
  // Not found: the answer is null with `pending` set, and an on-demand load is attempted; the
  // value is not looked up again.
  pending = true;
  LoadOnDemand(name_);
  return nullptr;
}

void TMemQVLNil::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance*, std::string_view context,
                                  std::string_view property_name) {
  const TPropInfo* property = PublishedProperty(target, property_name);
  if (property == nullptr) {
    ShowPropertyNotFound(property_name, context, target);
    return;
  }
  // Nil stores null in the object property; only published properties are supported.
  AssignValue(target, *property, nullptr);
}

// ---- Binary operations ---------------------------------------------------------------

TXANBBase* TMemQVLBinaryOperation::Evaluate(TQVLLoadInstance* load) const {
  // Each operand reports separately whether it was made for this evaluation and must be freed at
  // the end.
  bool owns1 = false;
  bool owns2 = false;
  TXANBBase* left = OperandValue(op1_, load, owns1);
  TXANBBase* right = OperandValue(op2_, load, owns2);
  TXANBBase* result = nullptr;
  // The cases are chosen by type: two integers stay integer, any other pair of numbers becomes
  // extended, and two strings combine only under plus.
  const bool left_integer = left != nullptr && left->Is<TXANBInteger>();
  const bool right_integer = right != nullptr && right->Is<TXANBInteger>();
  const bool left_number = left_integer || (left != nullptr && left->Is<TXANBExtended>());
  const bool right_number = right_integer || (right != nullptr && right->Is<TXANBExtended>());
  if (left_integer && right_integer) {
    const int64_t a = left->AsInteger();
    const int64_t b = right->AsInteger();
    switch (kind_) {
      // Sums are computed in 64 bits and then wrapped: 2147483647 + 1 gives 2147483648 in int64
      // and -2147483648 after Wrap.
      case OP_PLUS: result = new TMemXANBInteger(Wrap(a + b)); break;
      case OP_MINUS: result = new TMemXANBInteger(Wrap(a - b)); break;
      case OP_MULT: result = new TMemXANBInteger(Wrap(a * b)); break;
      case OP_DIV:
        // Division by zero leaves the result null, which brings up the incompatible-types message.
        // Otherwise C++ truncates toward zero, so 7 / -2 gives -3.
        if (b != 0) result = new TMemXANBInteger(Wrap(a / b));
        break;
    }
  } else if (left_number && right_number) {
    // A mixed pair is widened to long double: integer 1 plus extended 0.5 gives extended 1.5.
    const long double a = left->AsFloat();
    const long double b = right->AsFloat();
    switch (kind_) {
      case OP_PLUS: result = new TMemXANBExtended(a + b); break;
      case OP_MINUS: result = new TMemXANBExtended(a - b); break;
      case OP_MULT: result = new TMemXANBExtended(a * b); break;
      case OP_DIV: result = new TMemXANBExtended(a / b); break;
    }
  } else if (kind_ == OP_PLUS && left != nullptr && right != nullptr && left->Is<TXANBString>() &&
             right->Is<TXANBString>()) {
    // Plus on two strings concatenates their display texts, so "ab" + "cd" gives "ab" followed by
    // "cd".
    result = new TMemXANBString(left->DisplayText() + right->DisplayText());
  }
  // Null is reached for a missing operand, a pair of other types, an operator other than plus on
  // strings, or integer division by zero; each is reported and null is answered.
  if (result == nullptr) {
    host::ShowMessage(
        "Combinaison de deux types non compatibles: : " + Describe(left) + Sign(kind_) + Describe(right), {},
        host::MessageIcon::kError, host::MessageButtons::kOk);
  }
  // The operands can be freed once the result exists, because the result was built from copied
  // numbers or text, not from the operand objects.
  if (owns1) ::xan::FreeObject(left);
  if (owns2) ::xan::FreeObject(right);
  return result;
}

void TMemQVLBinaryOperation::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                              std::string_view, std::string_view property_name) {
  // A null result assigns nothing; the message has already been shown.
  if (TXANBBase* value = Evaluate(load)) AssignTypedValue(target, property_name, *value, load);
}

TSuperXanObject* TMemQVLBinaryOperation::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  pending = false;
  // Never pending: a missing operand is handled inside Evaluate, and the answer may be null.
  return Evaluate(load);
}

// ---- Lists and maps ------------------------------------------------------------------

namespace {

// The live value of a list or map item; `pending` is set for a name that
// does not exist yet.
TSuperXanObject* LiveItem(TSuperXanObject* item, TQVLLoadInstance* load, bool& pending) {
  pending = false;
  // A nil item and a null item both become a null entry without `pending`, so they are not treated
  // as names to fix up.
  if (item == nullptr || item->Is<TMemQVLNil>()) return nullptr;
  // A typed value in the model is stored as it is, so it is shared to survive the model's release.
  if (item->Is<TXANBBase>()) return ShareValue(item, load);
  if (!item->Is<TMemQVLBase>()) return nullptr;
  TSuperXanObject* live = static_cast<TMemQVLBase*>(item)->InstantiateValue(load, pending);
  // Only typed or model results are shared; lists, dictionaries and objects built by
  // InstantiateValue were already handed to the load record there.
  if (live != nullptr && (live->Is<TXANBBase>() || live->Is<TMemQVLBase>())) ShareValue(live, load);
  return live;
}

// Names met while building a container: the ones still to be found (fixed
// up at the end of the load) and the ones found (remembered so that a save
// writes them back as references).
struct TNamedSlot {
  // The index in the list, or -1 for a dictionary entry, which is identified by `key`.
  int position;
  std::string key;
  std::string name;
};
struct TNamedSlots {
  std::vector<TNamedSlot> pending;
  std::vector<TNamedSlot> found;
};

void NoteName(TSuperXanObject* item, TSuperXanObject* live, bool pending, int position, std::string_view key,
              TNamedSlots& slots) {
  // Only name items are noted; literal values and nested objects need no fix-up or reference.
  if (item == nullptr || !item->Is<TMemQVLName>()) return;
  TNamedSlot slot{position, std::string(key), static_cast<TMemQVLName*>(item)->Name()};
  // A name not found yet is queued for a fix-up; a found one is remembered as a reference; a null
  // answer without `pending` is neither.
  if (live == nullptr && pending) {
    slots.pending.push_back(std::move(slot));
  } else if (live != nullptr) {
    slots.found.push_back(std::move(slot));
  }
}

// Queues the list fix-ups and notes the references of a list that stays.
void RecordListNames(TQVLLoadInstance* load, const TNamedSlots& slots, const TFixUpTarget& where) {
  // Without a load record, pending names stay null in the list and no references are noted.
  if (load == nullptr) return;
  for (const TNamedSlot& slot : slots.pending) {
    TFixUpTarget fix_up = where;
    fix_up.position = slot.position;
    // Each fix-up copies the target and adds its own position, so one list can carry several
    // pending names.
    load->QueueNameFixUp(new TListCorrector(load, slot.name, Database().CurrentNamespace(), fix_up));
  }
  const TSuperNewList* current = where.CurrentList();
  // References are noted only when `where` yields a live list to note them against.
  if (current == nullptr) return;
  for (const TNamedSlot& slot : slots.found) load->AddListNotation(*current, slot.position, slot.name);
}

TNewList* BuildList(const TMemAnyList& model, TQVLLoadInstance* load, bool expanded, TNamedSlots& slots) {
  // The expanded variant is used only for a list headed for a published property.
  TNewList* list = expanded ? new TNewList_QVLExpanded : new TNewList;
  for (TSuperXanObject* item : model.AnyList()) {
    bool pending = false;
    TSuperXanObject* live = LiveItem(item, load, pending);
    // The position noted is Count() before the Add, which is the index the item gets; null items
    // are added too, so the positions stay aligned. The third item gets position 2.
    NoteName(item, live, pending, list->Count(), {}, slots);
    list->Add(live);
  }
  return list;
}

// A map as a live dictionary: keys are the first values' texts.
TXanDico* BuildDictionary(const TMemDoubletList& map, TQVLLoadInstance* load, bool expanded,
                          TNamedSlots& slots) {
  // The capacity is twice the pair count plus one: 5 pairs give 11.
  const int size = map.DoubletList().Count() * 2 + 1;
  TXanDico* dico = expanded ? new TXanDico_QVLExpanded(size) : new TXanDico(size);
  for (TSuperXanObject* item : map.DoubletList()) {
    // Entries that are not doublets are skipped.
    if (item == nullptr || !item->Is<TMemQVLDoublet>()) continue;
    const auto* pair = static_cast<TMemQVLDoublet*>(item);
    // The key is a name's text or a typed value's display text. Any other key, or none, gives the
    // empty string.
    std::string key;
    if (TSuperXanObject* key_value = pair->Value1()) {
      if (key_value->Is<TMemQVLName>()) {
        key = static_cast<TMemQVLName*>(key_value)->Name();
      } else if (key_value->Is<TXANBBase>()) {
        key = static_cast<TXANBBase*>(key_value)->DisplayText();
      }
    }
    bool pending = false;
    TSuperXanObject* live = LiveItem(pair->Value2(), load, pending);
    // Dictionary slots have no position; the key locates them for the fix-up.
    NoteName(pair->Value2(), live, pending, -1, key, slots);
    dico->Add(key, live);
  }
  return dico;
}

// `where` names the dictionary built and, when a property holds it, the property.
void RecordDictionaryNames(TQVLLoadInstance* load, const TNamedSlots& slots, const TFixUpTarget& where) {
  if (load == nullptr) return;
  for (const TNamedSlot& slot : slots.pending) {
    TFixUpTarget fix_up = where;
    fix_up.key = slot.key;
    // Each fix-up carries its own key, so several pending names in one dictionary resolve to their
    // own entries.
    load->QueueNameFixUp(new TDicoCorrector(load, slot.name, Database().CurrentNamespace(), fix_up));
  }
  const TXanDico* current = where.CurrentDico();
  if (current == nullptr) return;
  // References are noted only when `where` yields a live dictionary.
  for (const TNamedSlot& slot : slots.found) load->AddDicoNotation(*current, slot.key, slot.name);
}

}  // namespace

// The list has no owning property: fix-ups and references are tied to the list alone, and the
// caller decides who holds it.
TNewList* TMemAnyList::BuildLiveList(TQVLLoadInstance* load, bool expanded) const {
  TNamedSlots slots;
  TNewList* list = BuildList(*this, load, expanded, slots);
  // A target naming only the list.
  TFixUpTarget where;
  where.list = list;
  RecordListNames(load, slots, where);
  return list;
}

void TMemAnyList::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                                   std::string_view property_name) {
  // While the items are built, nested objects see the target as their father; the scope closes on
  // every return.
  TQVLFatherScope father(&target);
  TNamedSlots slots;
  // The expanded list is chosen when a published property of that name exists, even if the list
  // later goes to a dynamic member.
  TNewList* list = BuildList(*this, load, PublishedProperty(target, property_name) != nullptr, slots);
  TFixUpTarget where;
  if (IIQVLDynamicObject* dynamic = AsDynamicObject(target);
      dynamic != nullptr && dynamic->SetMemberValue(property_name, list)) {
    if (load != nullptr) load->AddCreated(list);
    where.list = list;
    RecordListNames(load, slots, where);
    return;
  }
  // The container travels on to a published property, or else to a hand-declared object-list
  // property.
  switch (StoreContainer(target, load, context, property_name, list, TXanorKind::kObjectList)) {
    case TStored::kPublished:
      // The list, or the copy a setter made of it.
      where.list = list;
      where.object = &target;
      where.property = PublishedProperty(target, property_name);
      RecordListNames(load, slots, where);
      return;
    case TStored::kXanor:
      // The property copied the items; its own list takes the fix-ups.
      where.object = &target;
      where.xanor = XanorPropertyByName(target, property_name);
      RecordListNames(load, slots, where);
      break;
    case TStored::kNowhere: break;
  }
  // Reached after a hand-declared copy or a failed store: the list is emptied before being freed,
  // so its items are detached from it first.
  list->Clear();
  ::xan::FreeObject(list);
}

TSuperXanObject* TMemAnyList::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  pending = false;
  // A plain list that is not expanded, handed to the load record since no property holds it.
  TNewList* list = BuildLiveList(load, false);
  if (load != nullptr) load->AddCreated(list);
  return list;
}

void TMemDoubletList::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                       std::string_view context, std::string_view property_name) {
  TQVLFatherScope father(&target);
  TNamedSlots slots;
  // Only a published store keeps the dictionary. After a hand-declared store or a failure it is
  // emptied and freed, and no fix-ups or references are recorded for its names.
  TXanDico* dico = BuildDictionary(*this, load, PublishedProperty(target, property_name) != nullptr, slots);
  if (StoreContainer(target, load, context, property_name, dico, TXanorKind::kObjectList) ==
      TStored::kPublished) {
    // A target naming the dictionary, the object and the property holding it.
    TFixUpTarget where;
    where.dico = dico;
    where.object = &target;
    where.property = PublishedProperty(target, property_name);
    RecordDictionaryNames(load, slots, where);
    return;
  }
  dico->Clear();
  ::xan::FreeObject(dico);
}

TSuperXanObject* TMemDoubletList::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  pending = false;
  TNamedSlots slots;
  // A dictionary that is not expanded; its fix-ups target the dictionary alone, and the load
  // record holds it.
  TXanDico* dico = BuildDictionary(*this, load, false, slots);
  TFixUpTarget where;
  where.dico = dico;
  RecordDictionaryNames(load, slots, where);
  if (load != nullptr) load->AddCreated(dico);
  return dico;
}

void TMemStringList::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                      std::string_view context, std::string_view property_name) {
  // The strings are copied out of the model, into the expanded variant only for a published
  // property.
  TNewStringList* list = PublishedProperty(target, property_name) != nullptr ? new TNewStringList_QVLExpanded
                                                                             : new TNewStringList;
  list->AddStrings(*strings_);
  // A published property keeps the list. A hand-declared property copies it, and a failed store
  // keeps nothing, so either way it is freed.
  if (StoreContainer(target, load, context, property_name, list, TXanorKind::kStringList) !=
      TStored::kPublished) {
    ::xan::FreeObject(list);
  }
}

TSuperXanObject* TMemStringList::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  pending = false;
  // A plain copy of the strings, held by the load record.
  auto* list = new TNewStringList;
  list->AddStrings(*strings_);
  if (load != nullptr) load->AddCreated(list);
  return list;
}

namespace {
// Maps a list type to its expanded variant. Only the integer and single lists have one, so the
// value-list template is instantiated for these two alone.
template <class TList>
struct TExpandedOf;
template <>
struct TExpandedOf<TIntegerList> {
  using Type = TIntegerList_QVLExpanded;
};
template <>
struct TExpandedOf<TSingleList> {
  using Type = TSingleList_QVLExpanded;
};
}  // namespace

template <class TList, class TValue>
void TMemValueList<TList, TValue>::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                                    std::string_view context,
                                                    std::string_view property_name) {
  // Same rule as the other containers: the expanded variant only for a published property.
  TList* list =
      PublishedProperty(target, property_name) != nullptr ? new typename TExpandedOf<TList>::Type : new TList;
  // The values are copied one by one from the model's list.
  for (const TValue value : list_->Values()) list->Add(value);
  // Anything but a published store ends with the list freed; a hand-declared property is expected
  // to have copied the values.
  if (StoreContainer(target, load, context, property_name, list, TXanorKind::kObjectList) !=
      TStored::kPublished) {
    ::xan::FreeObject(list);
  }
}

template <class TList, class TValue>
TSuperXanObject* TMemValueList<TList, TValue>::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  pending = false;
  // A plain copy of the values, held by the load record.
  auto* list = new TList;
  for (const TValue value : list_->Values()) list->Add(value);
  if (load != nullptr) load->AddCreated(list);
  return list;
}

// Explicit instantiations, since the template's bodies live in this file.
template class TMemValueList<TIntegerList, int32_t>;
template class TMemValueList<TSingleList, float>;

// ---- Objects -------------------------------------------------------------------------

namespace {

// Applies members in order: values into properties, nested objects created.
void FillFromMembers(const TNewList& members, TSuperXanObject& live, TQVLLoadInstance* load,
                     std::string_view context) {
  // Members apply in list order, so a later member setting the same property wins; template
  // instantiation relies on this to let instance values override template values.
  for (TSuperXanObject* member : members) {
    if (member == nullptr) continue;
    if (member->Is<TMemQVLElement>()) {
      auto* element = static_cast<TMemQVLElement*>(member);
      // Each element is tried on its own, so a failing setter is logged and skipped while the
      // remaining members still apply.
      try {
        element->AssignToProperty(live, load, context, element->Name());
      } catch (const std::exception& error) {
        // One failing member does not stop the others.
        CoreDebugLine("QVL : membre " + element->Name() + " de " + std::string(context) +
                      " ignor\xE9 : " + error.what());
      }
    } else if (member->Is<TMemQVLObject>()) {
      // A nested object is created with the filled object as its father; its result is not used
      // here.
      TQVLFatherScope father(&live);
      EnsureSingleton<TQVLDatabase_Load>()->CreateFromModel(*static_cast<TMemQVLObject*>(member), load);
    }
  }
}

// A live object of the class, held by the load record; null for a class
// nobody registered or one that cannot be made.
TSuperXanObject* CreateLive(const TXanClass* cls, std::string_view class_name, std::string_view object_name,
                            TQVLLoadInstance* load) {
  // An unregistered or abstract class is logged and gives null, and the callers then skip filling.
  if (cls == nullptr || cls->IsAbstract()) {
    CoreDebugLine("QVL : classe inconnue [" + std::string(class_name) + "] pour l'objet [" +
                  std::string(object_name) + "]");
    return nullptr;
  }
  TSuperXanObject* live = cls->Create();
  // The load record takes the object before anything else can fail.
  if (load != nullptr) load->AddCreated(live);
  // Objects that support it are marked through MarkFlagged right after creation.
  if (live->Is<TSuperXanObjectFlaged>()) static_cast<TSuperXanObjectFlaged*>(live)->MarkFlagged();
  return live;
}

// The live objects named in the load's list of loaded names, for deep
// copies that map them.
TNewList* LoadedObjects(TQVLLoadInstance* load) {
  auto* objects = new TNewList;
  // With no load record, the list is empty.
  if (load == nullptr) return objects;
  const TNewStringList& names = load->strings();
  for (int i = 0; i < names.Count(); ++i) {
    const TQVLDatabase::TFound found = Database().Find(names.Get(i), {}, false);
    // Names that no longer resolve are skipped, so the list may be shorter than the names.
    if (found.object == nullptr) continue;
    RecordDependency(load, found.object);
    objects->Add(found.object);
  }
  return objects;
}

TSuperXanObject* DeepCopyForLoad(const TSuperXanObject& source, TQVLLoadInstance* load) {
  // The mapped list is released by TObjectPtr. Clear runs first, so only the list goes and the
  // loaded objects stay.
  TObjectPtr<TNewList> mapped(LoadedObjects(load));
  // DeepClone receives the loaded objects to map during the copy.
  TSuperXanObject* copy = DeepClone(source, mapped.get(), false);
  mapped->Clear();
  // The copy belongs to the load record; a null copy is passed back to the caller as null.
  if (copy != nullptr && load != nullptr) load->AddCreated(copy);
  return copy;
}

}  // namespace

void TMemQVLObjectContent::Fill(TSuperXanObject& live, TQVLLoadInstance* load, std::string_view context) {
  // The content's items run through the common member loop, with the object's name as the context
  // for messages.
  FillFromMembers(Items(), live, load, context);
}

TSuperXanObject* TMemQVLObject::Instantiate(TQVLLoadInstance* load) {
  // A null result leaves nothing to fill.
  TSuperXanObject* live = CreateLive(ClassReference(), GetNameOfClass(), name_, load);
  if (live != nullptr) Fill(*live, load, name_);
  return live;
}

void TMemQVLObject::Fill(TSuperXanObject& live, TQVLLoadInstance* load, std::string_view context) {
  if (content_ != nullptr) content_->Fill(live, load, context);
}

void TMemQVLObject::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                     std::string_view context, std::string_view property_name) {
  TSuperXanObject* live;
  {
    // The father scope covers only creation, so the assignment below sees the outer father.
    TQVLFatherScope father(&target);
    live = EnsureSingleton<TQVLDatabase_Load>()->CreateFromModel(*this, load);
  }
  if (live == nullptr) return;
  // A dynamic target takes the object under the property name, and published properties are not
  // consulted.
  if (IIQVLDynamicObject* dynamic = AsDynamicObject(target)) {
    dynamic->SetMemberValue(property_name, live);
    return;
  }
  const TPropInfo* property = PublishedProperty(target, property_name);
  // Only a published object property can hold it; otherwise it is reported, and the created object
  // stays with the load record.
  if (property == nullptr || property->kind != TTypeKind::tkClass) {
    ShowPropertyNotFound(property_name, context, target);
    return;
  }
  AssignValue(target, *property, live);
}

TSuperXanObject* TMemQVLObject::InstantiateValue(TQVLLoadInstance* load, bool& pending) {
  pending = false;
  // Created under whatever father is open now; never pending.
  return EnsureSingleton<TQVLDatabase_Load>()->CreateFromModel(*this, load);
}

std::string TMemQVLObjectWithTemplate::GetNameOfClass() const {
  // The template's class name, or empty when the template is not registered.
  TMemQVLTemplate* base = EnsureSingleton<TQVLTemplateTable>()->LookupTemplate(name_of_template_);
  return base != nullptr ? base->GetNameOfClass() : std::string();
}

const TXanClass* TMemQVLObjectWithTemplate::ClassReference() const {
  TMemQVLTemplate* base = EnsureSingleton<TQVLTemplateTable>()->LookupTemplate(name_of_template_);
  // Null when the template is missing, which CreateLive treats as an unknown class.
  return base != nullptr ? base->ClassReference() : nullptr;
}

TSuperXanObject* TMemQVLObjectWithTemplate::Instantiate(TQVLLoadInstance* load) {
  TQVLTemplateTable* table = EnsureSingleton<TQVLTemplateTable>();
  TMemQVLTemplate* found = table->LookupTemplate(name_of_template_);
  // A template already known is recorded as a dependency; a missing one is logged, loaded on
  // demand and looked up once more.
  if (found != nullptr) {
    RecordDependency(load, found);
  } else {
    CoreDebugLine("Template " + name_of_template_ + " devrait exister !! (JHX)");
    LoadOnDemand(name_of_template_);
    found = table->LookupTemplate(name_of_template_);
  }
  // Still missing after the on-demand load: an error dialog, and null.
  if (found == nullptr) {
    ShowMemoryPhaseError("Le template [" + name_of_template_ + "] est introuvable ");
    return nullptr;
  }
  // The instance's own elements are copied into a temporary list, which the template rewrites;
  // Clear before release keeps the elements with the model.
  TObjectPtr<TNewList> arguments(new TNewList);
  if (ObjectContent() != nullptr) arguments->AddAll(ObjectContent()->ElementList());
  TSuperXanObject* live = found->InstantiateTemplate(*arguments, Name(), load);
  arguments->Clear();
  return live;
}

TSuperXanObject* TMemQVLObjectWithPrototype::Instantiate(TQVLLoadInstance* load) {
  // The prototype must already exist in the database; it is not loaded on demand.
  const TQVLDatabase::TFound found = Database().FindInCurrentNamespace(name_of_prototype_, false);
  if (found.object == nullptr) {
    ShowMemoryPhaseError("L'objet prototype [" + name_of_prototype_ + "] est introuvable dans la BD");
    return nullptr;
  }
  RecordDependency(load, found.object);
  // The prototype is deep-copied and then filled with the instance's members, so those override
  // the copied values.
  TSuperXanObject* copy = DeepCopyForLoad(*found.object, load);
  if (copy != nullptr) Fill(*copy, load, Name());
  return copy;
}

void TMemQVLInheritedObject::AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load,
                                              std::string_view context, std::string_view property_name) {
  const TPropInfo* property = PublishedProperty(target, property_name);
  if (property == nullptr || property->kind != TTypeKind::tkClass) {
    ShowPropertyNotFound(property_name, context, target);
    return;
  }
  // The object currently held by the property serves as the base to inherit from; an empty
  // property is logged and left as it is.
  TSuperXanObject* current = property->GetObj(target);
  if (current == nullptr) {
    CoreDebugLine("QVL : inherited sans objet dans la propri\xE9t\xE9 " + std::string(property_name) +
                  " de " + std::string(context));
    return;
  }
  TSuperXanObject* copy = DeepCopyForLoad(*current, load);
  if (copy == nullptr) return;
  // The model takes the class of the copy, so its class name follows the inherited object.
  SetNameOfClass(copy->ClassName());
  {
    // Members are applied with the target as father, so nested objects and father links see the
    // owner, not the copy.
    TQVLFatherScope father(&target);
    Fill(*copy, load, context);
  }
  // The copy replaces the inherited object in the property.
  AssignValue(target, *property, copy);
}

// ---- Templates -----------------------------------------------------------------------

namespace {

// The templates being instantiated now, innermost last: a template met
// again inside its own instantiation (through a nested object or a chain
// of templates) would expand for ever.
class TActiveTemplate {
 public:
  // Templates are compared by identity. If A instantiates B and B instantiates A again, the second
  // A is caught, reported and refused.
  explicit TActiveTemplate(const TMemQVLTemplate& active) {
    reentered_ = std::find(Active().begin(), Active().end(), &active) != Active().end();
    if (reentered_) {
      ShowMemoryPhaseError("Le template [" + active.Name() + "] s'utilise lui-m\xEAme");
    } else {
      Active().push_back(&active);
    }
  }
  ~TActiveTemplate() {
    // Only a guard that pushed an entry pops one, so a refused reentry leaves the stack as it was.
    if (!reentered_) Active().pop_back();
  }
  TActiveTemplate(const TActiveTemplate&) = delete;
  TActiveTemplate& operator=(const TActiveTemplate&) = delete;
  bool reentered() const { return reentered_; }

 private:
  // One stack shared by every template, held in a function-local static.
  static std::vector<const TMemQVLTemplate*>& Active() {
    static std::vector<const TMemQVLTemplate*> active;
    return active;
  }
  bool reentered_ = false;
};

}  // namespace

TSuperXanObject* TMemQVLTemplate::InstantiateTemplate(TNewList& arguments, std::string_view name,
                                                      TQVLLoadInstance* load) {
  // The guard lives for the whole instantiation, so templates reached through nested objects
  // created by the member loop are checked too.
  const TActiveTemplate active(*this);
  if (active.reentered()) return nullptr;
  TSuperXanObject* live = CreateLive(ClassReference(), GetNameOfClass(), name, load);
  if (live == nullptr) return nullptr;
  // InstantiateInto puts the template's members in front of the instance's arguments; the member
  // loop then applies them in order, so the instance's own values come last and win.
  InstantiateInto(*live, arguments, load);
  FillFromMembers(arguments, *live, load, name);
  return live;
}

void TMemQVLTemplate::InstantiateInto(TSuperXanObject&, TNewList& arguments, TQVLLoadInstance*) {
  TObjectPtr<TNewList> members(new TNewList);
  TObjectPtr<TNewList> defaults(new TNewList);
  // The defaults are gathered before substitution, for parameters that no argument supplies.
  DefaultElements(*defaults);
  if (ObjectContent() != nullptr) {
    for (TSuperXanObject* member : ObjectContent()->ElementList()) {
      // Two passes: parameters are replaced first from the instance's arguments, then from the
      // defaults for any left.
      TSuperXanObject* substituted = SubstituteValue(member, arguments, *this);
      members->Add(SubstituteValue(substituted, *defaults, *this));
    }
  }
  // Walking backwards keeps the remaining indices valid while parameter elements are removed.
  // Their values were already substituted, so they are not applied as members.
  for (int i = arguments.Count() - 1; i >= 0; --i) {
    TSuperXanObject* argument = arguments.Object(i);
    if (argument != nullptr && argument->Is<TMemQVLElement>() &&
        IsParameter(static_cast<TMemQVLElement*>(argument)->Name())) {
      arguments.Delete(i);
    }
  }
  // The substituted template members go in front of the instance's remaining arguments.
  arguments.InsertAllAtFront(*members);
  // Emptied before the holders are released, so the substituted members and defaults now
  // referenced from `arguments` are not released with them.
  members->Clear();
  defaults->Clear();
}

TSuperXanObject* TMemQVLTemplateWithPrototype::InstantiateTemplate(TNewList& arguments, std::string_view name,
                                                                   TQVLLoadInstance* load) {
  const TActiveTemplate active(*this);
  if (active.reentered()) return nullptr;
  // The object starts as a deep copy of the prototype instead of a new instance of a class.
  const TQVLDatabase::TFound found = Database().FindInCurrentNamespace(name_of_prototype_, false);
  if (found.object == nullptr) {
    ShowMemoryPhaseError("L'objet prototype [" + name_of_prototype_ + "] est introuvable dans la BD");
    return nullptr;
  }
  RecordDependency(load, found.object);
  TSuperXanObject* live = DeepCopyForLoad(*found.object, load);
  if (live == nullptr) return nullptr;
  InstantiateInto(*live, arguments, load);
  FillFromMembers(arguments, *live, load, name);
  return live;
}

void TMemQVLTemplateWithTemplate::InstantiateInto(TSuperXanObject& live, TNewList& arguments,
                                                  TQVLLoadInstance* load) {
  // This template's members are placed in front first; the base call below then places its own in
  // front of those, giving the order base, this template, instance.
  TMemQVLTemplate::InstantiateInto(live, arguments, load);
  TMemQVLTemplate* base = Base();
  if (base == nullptr) {
    ShowMemoryPhaseError("Le template [" + name_of_template_ + "] est introuvable ");
    return;
  }
  // The base gets its own guard, so a chain of templates that leads back to one already active
  // stops here.
  const TActiveTemplate active(*base);
  if (active.reentered()) return;
  RecordDependency(load, base);
  // The base template's members come first; this template's and the
  // instance's override them.
  base->InstantiateInto(live, arguments, load);
}

}  // namespace xan

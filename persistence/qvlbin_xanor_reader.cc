// Xanor property entries of a binary object stream: the property's kind
// must match the tag; the payload goes through the property's setter.
#include "core/debug_hook.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"
#include "persistence/qvlbin_read_session.h"
#include "persistence/value_lists.h"
#include "platform/errors.h"

namespace xan::qvlbin {

// Reads the Xanor property entries of a binary stream. ReadEntry takes the property index, uses
// FormsOf to check that the tag is a Xanor entry, and resolves the property through XanorOf and
// the session. It then either handles a named reference or converts one scalar to the property's
// kind and sets it. ReadReference assigns at once when the name resolves in the current namespace
// and otherwise queues a deferred fix-up. ReadList fills a temporary list, hands it to the setter
// and attaches element notations to the list the property then holds.
void TXanorReader::ReadEntry(TSuperXanObject& object, int32_t tag, uint64_t at) {
  // The index is read first, so even an entry that is skipped has its index taken off the stream.
  const int32_t index = layout_.ReadPropertyIndex(in_);
  const TTagForms& forms = FormsOf(tag);
  if (forms.entry != TEntryKind::kXanor) {
    // A tag that sets nothing in a record: reported, and reading goes on
    // with the next tag, as the format has always done.
    std::string text = std::string("Property Xanor inconnue dans ") + object.ClassName();
    // The object's name is added only when a naming hook is installed.
    text += ObjectHooks().name_of != nullptr ? " " + NameOf(&object) : std::string(" (pas de nom)");
    CoreDebugLine(text);
    return;
  }
  const TXanPropInfo& property = XanorOf(object, index, tag, at);
  const TPayloadForm& form = forms.property;
  if (form.shape == TShape::kName) {
    ReadReference(object, property, layout_.ReadString(in_, form.field));
    return;
  }
  // The scalar is converted according to the property's kind; kinds not listed below read their
  // scalar and drop it.
  const TScalar value = ReadScalar(in_, layout_, form);
  switch (forms.xanor_kind) {
    case TXanorKind::kVector: property.Set(object, VectorOf(value)); return;
    case TXanorKind::kMatrix: property.Set(object, MatrixOf(value)); return;
    case TXanorKind::kTripleInteger: property.Set(object, TripleOf(value)); return;
    case TXanorKind::kRGB:
    case TXanorKind::kRGBA: property.Set(object, ColourOf(value, form.singles)); return;
    case TXanorKind::kColor24:
    case TXanorKind::kColor32: property.Set(object, static_cast<uint32_t>(value.integer)); return;
    case TXanorKind::kClassRef: {
      const auto class_index = static_cast<int32_t>(value.integer);
      // kNoClassIndex maps back to a null class, as the writer encodes one; any other number
      // resolves through the session's class table, with `at` used for error reports.
      const TXanClass* cls = class_index == kNoClassIndex ? nullptr : &session_.ClassAt(class_index, at);
      property.Set(object, cls);
      return;
    }
    case TXanorKind::kBytePacket:
    case TXanorKind::kTaggedPacket: property.Set(object, PacketOf(value)); return;
    default: return;
  }
}

const TXanPropInfo& TXanorReader::XanorOf(const TSuperXanObject& object, int32_t index, int32_t tag,
                                          uint64_t at) {
  const TQVLBinPropertyInfo& info = session_.PropertyOf(object, index, at);
  if (!info.IsXanor())
    ThrowCorrupt(std::string("propri\xE9t\xE9 native ") + info.Name() + " sous un tag Xanor", at);
  const TXanPropInfo& property = *info.xanor();
  // Tags that accept any Xanor kind skip the kind check.
  if (!FormsOf(tag).any_xanor_kind) CheckKind(property, tag, at);
  return property;
}

void TXanorReader::CheckKind(const TXanPropInfo& property, int32_t tag, uint64_t at) {
  if (property.kind() != FormsOf(tag).xanor_kind) {
    ThrowCorrupt(
        "la propri\xE9t\xE9 Xanor " + property.name() + " ne prend pas le tag " + std::to_string(tag), at);
  }
}

void TXanorReader::ReadReference(TSuperXanObject& object, const TXanPropInfo& property, std::string name) {
  // The notation is recorded whether or not the name resolves.
  record_.AddXanorNotation(object, property, name);
  const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
  if (found.object == nullptr) {
    TFixUpTarget target;
    target.object = &object;
    target.xanor = &property;
    // The fix-up captures the namespace current at this point, so the later lookup resolves
    // against the namespace the name was read in.
    record_.AddDeferredFixUp(new TNotationPointeeXanor_LoadQVLBin(
        &record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
    return;
  }
  AssignXanorReference(object, property, found.object);
  session_.Settle(found, false);
}

// A list held by a Xanor property: read into a list of its own, handed to
// the property's setter (which copies it), then given up; fix-ups of its
// elements go through the property.
void TXanorReader::ReadList(TSuperXanObject& object, int32_t tag, const TXanPropInfo& property, uint64_t at) {
  CheckKind(property, tag, at);
  if (FormsOf(tag).property.shape == TShape::kStringList) {
    TObjectPtr<TNewStringList> list(new TNewStringList);
    session_.containers().ReadStrings(*list);
    property.Set(object, list.get());
    return;
  }
  TObjectPtr<TNewList_QVLExpanded> list(new TNewList_QVLExpanded);
  TListSite site;
  site.list = list.get();
  site.owner = &object;
  site.xanor = &property;
  session_.containers().ReadObjectList(*list, &object, site);
  property.Set<TNewList*>(object, list.get());
  // The setter has copied the list, so the local list is emptied before its TObjectPtr lets it go.
  list->Clear();
  if (site.notations.empty()) return;
  // Notations attach to the list the property holds after the copy, since positions in the emptied
  // local list would refer to nothing.
  if (const TNewList* held = property.Get<TNewList*>(object)) {
    for (auto& [position, name] : site.notations) record_.AddListNotation(*held, position, std::move(name));
  }
}

}  // namespace xan::qvlbin

// Lists, dictionaries and formation lists of a binary object stream, and
// the elements they hold: value objects, records, nil, and names fixed up
// once every object exists.
#include <algorithm>

#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/qvlbin_read_session.h"
#include "persistence/value_lists.h"
#include "persistence/xanb_values.h"
#include "platform/errors.h"

namespace xan::qvlbin {

namespace {

// The stream's 32-bit decoder is used and the bits are reinterpreted as a float, so single lists
// share the byte order of integer lists. The unchecked decode needs four readable bytes at `p`.
float F32At(const uint8_t* p) {
  const uint32_t bits = ByteReader::DecodeU32Unchecked(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace

// The class of a new container for `property`: `preferred` when the
// property takes it, else the property's own class when that is a concrete
// `base`.
const TXanClass& TContainerReader::ContainerClass(const TPropInfo* property, const TXanClass& preferred,
                                                  const TXanClass& base, uint64_t at) const {
  // With no property, or one without a declared class, the preferred class is used unchecked.
  if (property == nullptr || property->object_class == nullptr) return preferred;
  const TXanClass& declared = property->object_class();
  // Take an object list read into a property declared TSuperNewList. The preferred
  // TNewList_QVLExpanded inherits from it and is chosen. A declared concrete subclass of the base
  // that the preferred class does not satisfy is used instead; anything else is corrupt.
  if (preferred.InheritsFrom(declared)) return preferred;
  if (declared.InheritsFrom(base) && !declared.IsAbstract()) return declared;
  ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property->name + " ne prend pas cette sorte de liste",
               at);
}

TSuperXanObject* TContainerReader::ReadContainer(TShape shape, const TPropInfo* property,
                                                 TSuperXanObject* enclosing, uint64_t at) {
  switch (shape) {
    case TShape::kIntegerList: {
      const TXanClass& cls =
          ContainerClass(property, TIntegerList::StaticClass(), TIntegerList::StaticClass(), at);
      // The container is created through the session before any of its content is read.
      auto& list = static_cast<TIntegerList&>(*session_.Create(cls, at));
      // All 4*count bytes are taken at once, 12 for a count of 3, so the loop decodes item i at
      // 4*i without a bounds check per item.
      const int32_t count = ReadCount(in_, 4, "nombre d'entiers");
      const std::span<const uint8_t> raw = in_.Bytes(4 * static_cast<size_t>(count), "entiers");
      list.Reserve(count);
      for (int32_t i = 0; i < count; ++i) {
        list.Add(
            static_cast<int32_t>(ByteReader::DecodeU32Unchecked(raw.data() + 4 * static_cast<size_t>(i))));
      }
      return &list;
    }
    case TShape::kSingleList: {
      const TXanClass& cls =
          ContainerClass(property, TSingleList::StaticClass(), TSingleList::StaticClass(), at);
      auto& list = static_cast<TSingleList&>(*session_.Create(cls, at));
      // Singles follow the same plan as integers: one span of 4*count bytes, then unchecked
      // decoding.
      const int32_t count = ReadCount(in_, 4,
                                      "nombre de r\xE9"
                                      "els");
      const std::span<const uint8_t> raw = in_.Bytes(4 * static_cast<size_t>(count), "r\xE9"
                                                                                     "els");
      list.Reserve(count);
      for (int32_t i = 0; i < count; ++i) list.Add(F32At(raw.data() + 4 * static_cast<size_t>(i)));
      return &list;
    }
    case TShape::kStringList: {
      const TXanClass& cls =
          ContainerClass(property, TNewStringList::StaticClass(), TNewStringList::StaticClass(), at);
      auto& list = static_cast<TNewStringList&>(*session_.Create(cls, at));
      ReadStrings(list);
      return &list;
    }
    case TShape::kObjectList: {
      const TXanClass& cls =
          ContainerClass(property, TNewList_QVLExpanded::StaticClass(), TSuperNewList::StaticClass(), at);
      auto& list = static_cast<TSuperNewList&>(*session_.Create(cls, at));
      TListSite site;
      site.list = &list;
      // Owner and property are set only when the list fills a property. A list nested in another
      // container gets fix-ups aimed at the list alone.
      if (property != nullptr) {
        site.owner = enclosing;
        site.property = property;
      }
      ReadObjectList(list, enclosing, site);
      return &list;
    }
    case TShape::kDictionary: {
      const TXanClass& cls =
          ContainerClass(property, TXanDico::StaticClass(), TStDictionary::StaticClass(), at);
      auto& dico = static_cast<TStDictionary&>(*session_.Create(cls, at));
      ReadDictionary(dico, enclosing, property);
      return &dico;
    }
    // A formation list carries its own class index, so ContainerClass is not used for it.
    case TShape::kFormationList: return ReadFormation(property, enclosing, at);
    default: ThrowCorrupt("forme de liste inattendue", at);
  }
}

void TContainerReader::ReadStrings(TNewStringList& list) {
  const int32_t count = ReadCount(in_, layout_.MinStringSize(), "nombre de cha\xEEnes");
  for (int32_t i = 0; i < count; ++i) list.Add(layout_.ReadStringView(in_));
}

void TContainerReader::ReadObjectList(TSuperNewList& list, TSuperXanObject* enclosing, TListSite& site) {
  // Holds a nesting level of the session for the whole list, nested elements included.
  TReadSession::TLevel level(session_);
  const int32_t count = ReadCount(in_, layout_.TagSize(), "nombre d'\xE9l\xE9ments");
  // Capacity only grows; a list already larger keeps its room.
  list.SetCapacity(std::max(list.Capacity(), count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t tag;
    // The element is added even when null, which happens for a name tag. Position i therefore
    // exists when a reference or name fix-up later Puts into it.
    list.Add(ReadElement(enclosing, tag));
    // A reference or named-object element carries its name after the element itself, so it is read
    // only after ReadElement returns.
    if (tag == kTagReference) ReadListReference(list, i, layout_.ReadString(in_, "nom"), site);
    if (tag == kTagNamedObject) ReadListName(list, i, layout_.ReadString(in_, "nom"), site);
  }
}

TSuperXanObject* TContainerReader::ReadElement(TSuperXanObject* enclosing, int32_t& tag) {
  const uint64_t at = in_.Offset();
  tag = layout_.ReadTag(in_);
  // Element forms can differ from the property forms of the same tag; the dump also reads property
  // payloads through `.property`.
  const TPayloadForm& form = FormsOf(tag).element;
  switch (form.shape) {
    case TShape::kNone: ThrowCorrupt("tag d'\xE9l\xE9ment " + std::to_string(tag) + " inconnu", at);
    case TShape::kNothing:
    // A name element reads nothing here; its caller reads the name string that follows.
    case TShape::kName: return nullptr;
    case TShape::kRecord:
      // Rewinds over the tag so ReadRecord sees the record's own header tag.
      in_.SeekTo(in_.Position() - layout_.TagSize());
      return session_.records().ReadRecord(enclosing);
    default: break;
  }
  // A nested container gets no property, so ContainerClass picks the preferred class for it.
  if (!IsScalar(form.shape)) return ReadContainer(form.shape, nullptr, enclosing, at);
  TSuperXanObject* value = ScalarValue(tag, ReadScalar(in_, layout_, form));
  record_.AddCreated(value);
  return value;
}

TSuperXanObject* TContainerReader::ScalarValue(int32_t tag, const TScalar& value) {
  switch (tag) {
    case kTagInteger:
    case kTagByte:
    // Integer, byte and word tags all become TXANBInteger, with the value narrowed to 32 bits.
    // Only the int64 tag keeps all 64 bits.
    case kTagWord: return new TXANBInteger(static_cast<int32_t>(value.integer));
    case kTagSingle:
    case kTagExtended: return new TXANBExtended(value.real);
    case kTagString: return new TXANBString(value.text);
    // The double tag yields a date value, not a float value.
    case kTagDouble: return new TXANBDate(static_cast<double>(value.real));
    case kTagVertex: {
      std::array<float, 8> vertex;
      // Only the first eight singles of the scalar form a vertex.
      std::copy_n(value.singles.begin(), vertex.size(), vertex.begin());
      return new TXANBVertex(vertex);
    }
    case kTagVector: return new TXANBVector(VectorOf(value));
    case kTagMatrix: return new TXANBMatrix4x4(MatrixOf(value));
    case kTagBytePacket:
    case kTagTaggedPacket: return new TXANBBytePacket(PacketOf(value));
    case kTagTripleInteger: return new TXANBTripleInteger(TripleOf(value));
    case kTagRGB: return new TXANBRGB(ColourOf(value, 4));
    case kTagRGBA: return new TXANBRGBA(ColourOf(value, 4));
    case kTagInt64: return new TXANBInt64(value.integer);
    case kTagBoolean: return new TXANBBoolean(value.integer != 0);
    default: ThrowCorrupt("tag d'\xE9l\xE9ment " + std::to_string(tag) + " inconnu", in_.Offset());
  }
}

void TContainerReader::ReadListName(TSuperNewList& list, int position, std::string name,
                                    const TListSite& site) {
  // Resolved at once, which only formation lists ask for here. A missing object is reported, the
  // record is marked failed, and the position keeps its null.
  if (site.resolve_now) {
    const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
    if (found.object == nullptr) {
      EnsureSingleton<TCorrectorError>()->Report("L'objet <" + name + "> dans le namespace <" +
                                                 database_.CurrentNamespace() +
                                                 "> est introuvable dans la BD");
      record_.set_failed(true);
      return;
    }
    list.Put(position, found.object);
    session_.Settle(found, true);
    return;
  }
  // The current namespace is captured now, because the queued fix-up resolves the name later, when
  // the namespace may be a different one.
  record_.QueueNameFixUp(
      new TListCorrector(&record_, std::move(name), database_.CurrentNamespace(), site.Target(position)));
}

void TContainerReader::ReadListReference(TSuperNewList& list, int position, std::string name,
                                         TListSite& site) {
  // Unlike a name, a reference that cannot be resolved at once is left null silently.
  if (site.resolve_now) {
    const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
    if (found.object != nullptr) {
      list.Put(position, found.object);
      session_.Settle(found, true);
    }
    return;
  }
  // A site with a Xanor property gathers its notations itself; otherwise the record keeps the
  // notation for the list. The deferred fix-up is queued in both cases.
  if (site.xanor != nullptr) {
    site.notations.emplace_back(position, name);
  } else {
    record_.AddListNotation(list, position, name);
  }
  record_.AddDeferredFixUp(new TNotationPointeeList_LoadQVLBin(
      &record_, std::move(name), database_.CurrentNamespace(), site.Target(position)));
}

void TContainerReader::ReadDictionary(TStDictionary& dico, TSuperXanObject* enclosing,
                                      const TPropInfo* property) {
  TReadSession::TLevel level(session_);
  const int32_t count = ReadCount(in_, layout_.MinStringSize() + layout_.TagSize(),
                                  "nombre d'entr\xE9"
                                  "es");
  // Twice the count, as the writer's dictionary may have had: the bucket
  // count fixes the order in which a later save lists the entries.
  const int buckets = TStDictionary::PrimeAtLeast(
      static_cast<int>(std::clamp<int64_t>(2 * int64_t{count}, 1, TStDictionary::kMaxBuckets / 2)));
  // Resizing happens only on an empty dictionary, so no existing entry is ever rehashed.
  if (dico.Count() == 0 && buckets != dico.BucketCount()) dico.Resize(buckets);
  auto* xan_dico = dico.Is<TXanDico>() ? static_cast<TXanDico*>(&dico) : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t at = in_.Offset();
    std::string key = layout_.ReadString(in_, "cl\xE9");
    int32_t tag;
    TSuperXanObject* value = ReadElement(enclosing, tag);
    // A name (tag 25 or 11) follows; only a TXanDico keeps what it names.
    const bool named = tag == kTagReference || tag == kTagNamedObject;
    // Every tag but a reference adds its entry now under the key just read. A reference entry is
    // left to its fix-up.
    if (tag != kTagReference) dico.Add(key, value);
    if (!named) continue;
    std::string name = layout_.ReadString(in_, "nom");
    if (xan_dico == nullptr)
      ThrowCorrupt("r\xE9"
                   "f\xE9rence dans un dictionnaire qui ne la garde pas",
                   at);
    TFixUpTarget target;
    target.dico = xan_dico;
    target.key = key;
    // As with lists, owner and property go into the target only when the dictionary fills a
    // property.
    if (property != nullptr) {
      target.object = enclosing;
      target.property = property;
    }
    if (tag == kTagReference) {
      record_.AddDicoNotation(dico, key, name);
      record_.AddDeferredFixUp(new TNotationPointeeDico_LoadQVLBin(
          &record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
    } else {
      record_.QueueNameFixUp(
          new TDicoCorrector(&record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
    }
  }
}

// A class index, an object of that class, then an object list whose
// elements the object takes from the last to the first.
TSuperXanObject* TContainerReader::ReadFormation(const TPropInfo* property, TSuperXanObject* enclosing,
                                                 uint64_t at) {
  // The class index comes straight from the stream and is mapped through the session's class
  // numbering.
  const TXanClass& cls = session_.ClassAt(in_.I32("indice de classe"), at);
  if (!cls.InheritsFrom(TFormationListBase::StaticClass())) {
    ThrowCorrupt(std::string("la classe ") + cls.ClassName() + " n'est pas une liste de formation", at);
  }
  // A declared class on the property must accept the formation class itself; no fallback class is
  // tried here.
  if (property != nullptr && property->object_class != nullptr &&
      !cls.InheritsFrom(property->object_class())) {
    ThrowCorrupt(
        std::string("la propri\xE9t\xE9 ") + property->name + " ne prend pas un objet " + cls.ClassName(),
        at);
  }
  auto& formation = static_cast<TFormationListBase&>(*session_.Create(cls, at));
  // The list itself is no one's: its elements go to the formation object.
  TObjectPtr<TNewList_QVLExpanded> elements(new TNewList_QVLExpanded);
  TListSite site;
  site.list = elements.get();
  // Names resolve at once because the temporary list is cleared and freed before deferred fix-ups
  // could run; fix-ups aimed at it would outlive it.
  site.resolve_now = true;
  ReadObjectList(*elements, enclosing, site);
  // Walks backwards, so for 3 elements the formation receives index 2, then 1, then 0.
  for (int i = elements->Count(); i-- > 0;) formation.AddFormationElement(elements->Object(i));
  // Emptied so that freeing the list at scope end leaves the elements with the formation object.
  elements->Clear();
  return &formation;
}

}  // namespace xan::qvlbin

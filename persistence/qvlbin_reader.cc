// The binary object readers.
#include "persistence/qvlbin_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/debug_hook.h"
#include "core/dictionary.h"
#include "core/memory_stream.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/class_registry.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"
#include "persistence/value_lists.h"
#include "platform/errors.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabaseHelperBinaireVersionNonOptim_Load)
XAN_IMPLEMENT_CLASS(TReseauQVLBin_Load)

using namespace qvlbin;

namespace {

TQVLBinTemplateHook g_template_hook = nullptr;

bool InheritsFromNamed(const TXanClass& cls, std::string_view name) {
  for (const TXanClass* level = &cls; level != nullptr; level = level->ClassParent()) {
    if (name == level->ClassName()) return true;
  }
  return false;
}

bool IsOrdinalKind(TTypeKind kind) {
  return kind == TTypeKind::tkInteger || kind == TTypeKind::tkChar || kind == TTypeKind::tkEnumeration ||
         kind == TTypeKind::tkSet || kind == TTypeKind::tkWChar || kind == TTypeKind::tkInt64;
}

bool IsVariantKind(TTypeKind kind) {
  return kind == TTypeKind::tkVariant || kind == TTypeKind::tkArray || kind == TTypeKind::tkRecord ||
         kind == TTypeKind::tkDynArray;
}

bool IsXanorTag(int32_t tag) {
  switch (tag) {
    case kTagVector:
    case kTagMatrix:
    case kTagBytePacket:
    case kTagClassRef:
    case kTagTaggedPacket:
    case kTagTripleInteger:
    case kTagXanorReference:
    case kTagRGB:
    case kTagRGBA:
    case kTagColor24:
    case kTagColor32: return true;
    default: return false;
  }
}

// The Xanor kind a tag carries.
TXanorKind XanorKindOfTag(int32_t tag) {
  switch (tag) {
    case kTagVector: return TXanorKind::kVector;
    case kTagMatrix: return TXanorKind::kMatrix;
    case kTagBytePacket: return TXanorKind::kBytePacket;
    case kTagClassRef: return TXanorKind::kClassRef;
    case kTagTaggedPacket: return TXanorKind::kTaggedPacket;
    case kTagTripleInteger: return TXanorKind::kTripleInteger;
    case kTagRGB: return TXanorKind::kRGB;
    case kTagRGBA: return TXanorKind::kRGBA;
    case kTagColor24: return TXanorKind::kColor24;
    case kTagStringList: return TXanorKind::kStringList;
    case kTagObjectList: return TXanorKind::kObjectList;
    default: return TXanorKind::kColor32;
  }
}

float F32At(const uint8_t* p) {
  const uint32_t bits = ByteReader::DecodeU32Unchecked(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// `count` singles, after checking they are there.
template <size_t N>
std::array<float, N> ReadSingles(ByteReader& in, const char* field) {
  const std::span<const uint8_t> raw = in.Bytes(4 * N, field);
  std::array<float, N> values;
  for (size_t i = 0; i < N; ++i) values[i] = F32At(raw.data() + 4 * i);
  return values;
}

TXanorBytePacket ReadPacketBytes(ByteReader& in, uint32_t tag) {
  TXanorBytePacket packet;
  packet.tag = tag;
  const size_t size = ReadSize(in, "taille de paquet");
  const std::span<const uint8_t> raw = in.Bytes(size, "paquet d'octets");
  packet.bytes.assign(raw.begin(), raw.end());
  return packet;
}

// The whole content of a stream, from offset 0.
std::span<const uint8_t> SourceBytes(TStream& source, std::vector<uint8_t>& copy) {
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&source)) {
    return {memory->Memory(), memory->Size()};
  }
  const int64_t size = source.GetSize();
  if (size < 0) throw ECorruptData(CorruptMessage("taille de flux n\xE9gative"));
  copy.resize(static_cast<size_t>(size));
  source.SetPosition(0);
  if (!copy.empty()) source.ReadBuffer(copy.data(), copy.size());
  return copy;
}

// A name, in the database's namespace when one is current.
std::string InNamespace(const TQVLDatabase& database, const std::string& name) {
  const std::string name_space = database.CurrentNamespace();
  return name_space.empty() ? name : name_space + "/" + name;
}

// ---- One read ------------------------------------------------------------------

class TReadSession {
 public:
  TReadSession(const TQVLDatabaseHelperBinaireVersionNonOptim_Load& loader, ByteReader& in,
               TQVLLoadInstance& record)
      : loader_(loader),
        layout_(loader.Layout()),
        in_(in),
        record_(record),
        database_(*EnsureSingleton<TQVLDatabase>()) {}

  void ReadObjects() {
    while (!in_.AtEnd()) record_.top_level().Add(ReadRecord(nullptr));
  }

 private:
  // Counts a level and refuses one too many.
  class TDepth {
   public:
    explicit TDepth(TReadSession& session) : scope_(session.depth_) {
      if (scope_.TooDeep()) ThrowTooDeep(session.in_.Offset());
    }

   private:
    TNestingScope scope_;
  };

  // Pushes a named object's name on the database's name stack while its body is read.
  class TNameScope {
   public:
    TNameScope(TQVLDatabase& database, const std::string& name)
        : database_(name.empty() ? nullptr : &database) {
      if (database_ != nullptr) database_->PushObjectName(name);
    }
    ~TNameScope() {
      if (database_ != nullptr) database_->PopObjectName();
    }
    TNameScope(const TNameScope&) = delete;
    TNameScope& operator=(const TNameScope&) = delete;

   private:
    TQVLDatabase* database_;
  };

  // Where list elements read by name are fixed up: the list itself, or the
  // list a Xanor property holds once its setter has run.
  struct TListSite {
    TSuperNewList* list = nullptr;
    TSuperXanObject* owner = nullptr;
    const TXanPropInfo* xanor = nullptr;
    // A list no one keeps (formation lists): names are resolved at once.
    bool resolve_now = false;
    // Element references of a Xanor list, recorded once the owner holds the list.
    std::vector<std::pair<int, std::string>> notations;

    TFixUpTarget Target(int position) const {
      TFixUpTarget target;
      target.position = position;
      if (xanor != nullptr) {
        target.object = owner;
        target.xanor = xanor;
      } else {
        target.list = list;
      }
      return target;
    }
  };

  // ---- Classes, properties, objects ----

  const TXanClass& ClassAt(int32_t index, uint64_t at) const {
    const TXanClass* cls = loader_.ClassByIndex(record_, index);
    if (cls == nullptr) ThrowCorrupt("indice de classe " + std::to_string(index) + " inconnu", at);
    return *cls;
  }

  // Whether the class has that property record (published or Xanor).
  bool HasProperty(const TXanClass& cls, const void* property) {
    auto [members, added] = members_.try_emplace(&cls);
    if (added) {
      for (const TPropInfo* native : cls.PublishedProperties()) members->second.insert(native);
      if (const TXanTypeInfo* descriptor = DescriptorOf(cls)) {
        for (int i = 0; i < descriptor->Count(); ++i) {
          const TXanPropInfo* xanor = descriptor->Property(i);
          if (cls.InheritsFrom(xanor->OwnerClass())) members->second.insert(xanor);
        }
      }
    }
    return members->second.contains(property);
  }

  const TQVLBinPropertyInfo& PropertyOf(const TSuperXanObject& object, int32_t index, uint64_t at) {
    const TQVLBinPropertyInfo* info = loader_.PropertyByIndex(record_, index);
    if (info == nullptr) ThrowCorrupt("indice de propri\xE9t\xE9 " + std::to_string(index) + " inconnu", at);
    // Records of one class follow each other: the answers of the last class
    // are at hand, by property index.
    const TXanClass& cls = object.ClassType();
    if (&cls != last_class_) {
      last_class_ = &cls;
      last_fits_ = &fits_[&cls];
    }
    const auto slot = static_cast<size_t>(index);
    if (slot >= last_fits_->size()) last_fits_->resize(slot + 1, kFitUnknown);
    int8_t& fits = (*last_fits_)[slot];
    if (fits == kFitUnknown) {
      const void* identity = info->IsXanor() ? static_cast<const void*>(info->xanor()) : info->native();
      fits = HasProperty(cls, identity) ? kFitYes : kFitNo;
    }
    if (fits == kFitNo) {
      ThrowCorrupt(
          std::string("la classe ") + object.ClassName() + " n'a pas la propri\xE9t\xE9 " + info->Name(), at);
    }
    return *info;
  }

  const TPropInfo& NativeOf(const TSuperXanObject& object, int32_t index, uint64_t at) {
    const TQVLBinPropertyInfo& info = PropertyOf(object, index, at);
    if (info.IsXanor())
      ThrowCorrupt(std::string("propri\xE9t\xE9 Xanor ") + info.Name() + " sous un tag natif", at);
    return *info.native();
  }

  const TPropInfo& ObjectPropertyOf(const TSuperXanObject& object, int32_t index, uint64_t at) {
    const TPropInfo& property = NativeOf(object, index, at);
    if (property.kind != TTypeKind::tkClass) {
      ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas d'objet", at);
    }
    return property;
  }

  TSuperXanObject* Create(const TXanClass& cls, uint64_t at) {
    if (cls.IsAbstract()) ThrowCorrupt(std::string("classe abstraite ") + cls.ClassName(), at);
    TSuperXanObject* object;
    {
      TFlagScope loading(ObjectSwitches().constructing_for_load, true);
      object = cls.Create();
    }
    record_.AddCreated(object);
    return object;
  }

  // ---- Records ----

  TSuperXanObject* ReadRecord(TSuperXanObject* enclosing) {
    TDepth depth(*this);
    const uint64_t at = in_.Offset();
    const int32_t tag = layout_.ReadTag(in_);
    if (tag != kTagNamedRecord && tag != kTagRecord) {
      ThrowCorrupt("en-t\xEAte d'objet attendu (tag 15 ou 16), tag " + std::to_string(tag) + " trouv\xE9",
                   at);
    }
    const TXanClass& cls = ClassAt(layout_.ReadClassIndex(in_), at);
    const std::string name = tag == kTagNamedRecord ? layout_.ReadString(in_, "nom") : std::string();
    TSuperXanObject* object = Create(cls, at);
    if (!name.empty()) {
      database_.content().Add(InNamespace(database_, name), object, 0, record_.file_name());
    }
    const bool is_template = !name.empty() && InheritsFromNamed(cls, "TMemQVLTemplate");
    {
      TNameScope scope(database_, is_template ? std::string() : name);
      if (IsFixedLayout(DescriptorOf(cls))) {
        ReadPositionalBody(*object, enclosing);
      } else {
        ReadTaggedBody(*object, enclosing);
      }
    }
    if (is_template && g_template_hook != nullptr) g_template_hook(*object, name);
    return object;
  }

  void ReadTaggedBody(TSuperXanObject& object, TSuperXanObject* enclosing) {
    // A record runs to its tag 18, or to the end of the object region.
    while (!in_.AtEnd()) {
      const uint64_t at = in_.Offset();
      const int32_t tag = layout_.ReadTag(in_);
      // The property index comes first; the payload is read after it.
      auto native = [&]() -> const TPropInfo& {
        return NativeOf(object, layout_.ReadPropertyIndex(in_), at);
      };
      auto object_property = [&]() -> const TPropInfo& {
        return ObjectPropertyOf(object, layout_.ReadPropertyIndex(in_), at);
      };
      switch (tag) {
        case kTagEndRecord: return;
        case kTagInteger:
        case kTagByte:
        case kTagWord:
        case kTagBoolean: {
          const TPropInfo& property = native();
          const int64_t value = tag == kTagInteger ? in_.I32("entier")
                                : tag == kTagWord  ? in_.U16("entier 16 bits")
                                                   : in_.U8("octet");
          SetOrdinal(object, property, value, at);
          break;
        }
        case kTagSingle:
        case kTagDouble:
        case kTagExtended: {
          const TPropInfo& property = native();
          SetFloat(object, property, ReadFloat(tag), tag == kTagSingle, at);
          break;
        }
        case kTagString: {
          const TPropInfo& property = native();
          SetString(object, property, layout_.ReadString(in_), at);
          break;
        }
        case kTagVariant: {
          const TPropInfo& property = native();
          SetVariant(object, property, at);
          break;
        }
        case kTagInt64: {
          const TPropInfo& property = native();
          SetOrdinal(object, property, in_.I64("entier 64 bits"), at);
          break;
        }
        case kTagIntegerList:
        case kTagSingleList:
        case kTagDictionary:
        case kTagFormationList: {
          const TPropInfo& property = object_property();
          SetHeldObject(object, property, ReadContainer(tag, &property, &object, at), at);
          break;
        }
        case kTagStringList:
        case kTagObjectList: {
          const int32_t index = layout_.ReadPropertyIndex(in_);
          const TQVLBinPropertyInfo& info = PropertyOf(object, index, at);
          if (info.IsXanor()) {
            ReadXanorList(object, tag, *info.xanor(), at);
          } else {
            const TPropInfo& property = ObjectPropertyOf(object, index, at);
            SetHeldObject(object, property, ReadContainer(tag, &property, &object, at), at);
          }
          break;
        }
        case kTagNamedObject: {
          const TPropInfo& property = object_property();
          ReadNamedValue(object, property, layout_.ReadString(in_, "nom"));
          break;
        }
        case kTagObject: {
          const TPropInfo& property = object_property();
          SetHeldObject(object, property, ReadRecord(&object), at);
          break;
        }
        case kTagOwner: {
          const TPropInfo& property = object_property();
          SetOwner(object, property, enclosing);
          break;
        }
        case kTagReference: {
          const TPropInfo& property = native();
          ReadReference(object, property, layout_.ReadString(in_, "nom"));
          break;
        }
        default: ReadXanorEntry(object, tag, at); break;
      }
    }
  }

  // Every published property but methods, in order, with no index and no end tag.
  void ReadPositionalBody(TSuperXanObject& object, TSuperXanObject* enclosing) {
    const TXanTypeInfo* descriptor = DescriptorOf(object.ClassType());
    for (const TPropInfo* listed : object.ClassType().PublishedProperties()) {
      const TPropInfo& property = *listed;
      if (property.kind == TTypeKind::tkMethod) continue;
      const uint64_t at = in_.Offset();
      const int32_t tag = layout_.ReadTag(in_);
      if (tag == kTagReference) {
        ReadReference(object, property, layout_.ReadString(in_, "nom"));
        continue;
      }
      switch (property.kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkEnumeration:
        case TTypeKind::tkSet:
        case TTypeKind::tkWChar: {
          const int32_t width = layout_.ReadTag(in_);
          if (width == kTagInteger) {
            SetOrdinal(object, property, in_.I32("entier"), at);
          } else if (width == kTagByte || width == kTagBoolean) {
            SetOrdinal(object, property, in_.U8("octet"), at);
          } else if (width == kTagWord) {
            SetOrdinal(object, property, in_.U16("entier 16 bits"), at);
          }
          break;
        }
        case TTypeKind::tkChar:
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString: SetString(object, property, layout_.ReadString(in_), at); break;
        case TTypeKind::tkFloat: {
          const int32_t width = property.float_type == TFloatType::ftSingle     ? kTagSingle
                                : property.float_type == TFloatType::ftExtended ? kTagExtended
                                                                                : kTagDouble;
          SetFloat(object, property, ReadFloat(width), width == kTagSingle, at);
          break;
        }
        case TTypeKind::tkClass: {
          if (IsOwnerReference(descriptor, &property)) {
            SetOwner(object, property, enclosing);
            break;
          }
          const int32_t list_tag = layout_.ReadTag(in_);
          if (list_tag == kTagIntegerList || list_tag == kTagStringList || list_tag == kTagSingleList) {
            SetHeldObject(object, property, ReadContainer(list_tag, &property, &object, at), at);
          }
          break;
        }
        case TTypeKind::tkInt64: SetOrdinal(object, property, in_.I64("entier 64 bits"), at); break;
        default:
          // Every other kind has a 16-byte slot; only variant kinds take it.
          if (IsVariantKind(property.kind)) {
            SetVariant(object, property, at);
          } else {
            in_.Skip(sizeof(TVariantRecord::bytes), "variant");
          }
          break;
      }
    }
  }

  // ---- Scalars ----

  long double ReadFloat(int32_t tag) {
    if (tag == kTagSingle) return in_.F32();
    if (tag == kTagDouble) return in_.F64();
    const std::span<const uint8_t> raw = in_.Bytes(10, "r\xE9"
                                                       "el \xE9tendu");
    return DecodeExtended(std::span<const uint8_t, 10>(raw.data(), 10));
  }

  void SetOrdinal(TSuperXanObject& object, const TPropInfo& property, int64_t value, uint64_t at) {
    if (!IsOrdinalKind(property.kind)) {
      ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas d'entier", at);
    }
    if (property.set_ordinal != nullptr) property.set_ordinal(object, value);
  }

  void SetFloat(TSuperXanObject& object, const TPropInfo& property, long double value, bool single,
                uint64_t at) {
    if (property.kind != TTypeKind::tkFloat) {
      ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name +
                       " ne prend pas de r\xE9"
                       "el",
                   at);
    }
    if (property.set_float == nullptr) return;
    if (!single) {
      property.set_float(object, value);
      return;
    }
    // A single's setter may refuse the value; the object keeps its own then.
    try {
      property.set_float(object, value);
    } catch (const std::exception& error) {
      CoreDebugLine(std::string("Valeur refus\xE9"
                                "e par ") +
                    property.name + " : " + error.what());
    }
  }

  void SetString(TSuperXanObject& object, const TPropInfo& property, const std::string& value, uint64_t at) {
    if (property.IsStringKind()) {
      if (property.set_string != nullptr) property.set_string(object, value);
      return;
    }
    if (property.kind == TTypeKind::tkChar || property.kind == TTypeKind::tkWChar) {
      if (property.set_ordinal != nullptr)
        property.set_ordinal(object, value.empty() ? 0 : static_cast<uint8_t>(value[0]));
      return;
    }
    ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas de cha\xEEne", at);
  }

  void SetVariant(TSuperXanObject& object, const TPropInfo& property, uint64_t at) {
    if (!IsVariantKind(property.kind)) {
      ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas de variant", at);
    }
    TVariantRecord value;
    const std::span<const uint8_t> raw = in_.Bytes(value.bytes.size(), "variant");
    std::copy(raw.begin(), raw.end(), value.bytes.begin());
    if (property.set_variant != nullptr) property.set_variant(object, value);
  }

  // ---- Object values ----

  bool Fits(const TPropInfo& property, const TSuperXanObject* value) const {
    return value == nullptr || property.object_class == nullptr ||
           value->InheritsFrom(property.object_class());
  }

  // Sets an object the load created; the property's previous object is given
  // up unless something else holds it.
  void SetHeldObject(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* value,
                     uint64_t at) {
    if (!Fits(property, value)) {
      ThrowCorrupt(
          std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas un objet " + value->ClassName(),
          at);
    }
    if (property.set_object == nullptr) return;
    TSuperXanObject* previous = property.get_object != nullptr ? property.get_object(object) : nullptr;
    property.set_object(object, value);
    if (previous != nullptr && previous != value && !previous->HasFlag(kFlagHeld) &&
        !previous->HasFlag(kFlagNamed)) {
      ::xan::FreeObject(previous);
    }
  }

  void SetOwner(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* enclosing) {
    if (property.set_object != nullptr && Fits(property, enclosing)) property.set_object(object, enclosing);
  }

  // A value found by name: kept by the load when it is a value made for the
  // lookup and the property now holds it, else given up when temporary.
  void Settle(const TQVLDatabase::TFound& found, bool kept) {
    if (!found.is_temporary) return;
    if (kept) {
      record_.AddCreated(found.object);
    } else {
      ::xan::FreeObject(found.object);
    }
  }

  void ReadNamedValue(TSuperXanObject& object, const TPropInfo& property, std::string name) {
    const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
    if (found.object == nullptr) {
      TFixUpTarget target;
      target.object = &object;
      target.property = &property;
      record_.QueueNameFixUp(
          new TNameCorrector2(&record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
      return;
    }
    Settle(found, AssignValue(object, property, found.object));
  }

  void ReadReference(TSuperXanObject& object, const TPropInfo& property, std::string name) {
    record_.AddNotation(object, property, name);
    const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
    if (found.object == nullptr) {
      TFixUpTarget target;
      target.object = &object;
      target.property = &property;
      record_.AddDeferredFixUp(new TNotationPointee_LoadQVLBin(
          &record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
      return;
    }
    const bool stored = AssignValue(object, property, found.object);
    Settle(found, stored && property.kind == TTypeKind::tkClass);
  }

  // ---- Containers ----

  // The class of a new container for `property`: `preferred` when the
  // property takes it, else the property's own class when that is a
  // concrete `base`.
  const TXanClass& ContainerClass(const TPropInfo* property, const TXanClass& preferred,
                                  const TXanClass& base, uint64_t at) const {
    if (property == nullptr || property->object_class == nullptr) return preferred;
    const TXanClass& declared = property->object_class();
    if (preferred.InheritsFrom(declared)) return preferred;
    if (declared.InheritsFrom(base) && !declared.IsAbstract()) return declared;
    ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property->name + " ne prend pas cette sorte de liste",
                 at);
  }

  // A container in full (after its tag), for a property or as an element.
  TSuperXanObject* ReadContainer(int32_t tag, const TPropInfo* property, TSuperXanObject* enclosing,
                                 uint64_t at) {
    switch (tag) {
      case kTagIntegerList: {
        const TXanClass& cls =
            ContainerClass(property, TIntegerList::StaticClass(), TIntegerList::StaticClass(), at);
        auto& list = static_cast<TIntegerList&>(*Create(cls, at));
        const int32_t count = ReadCount(in_, 4, "nombre d'entiers");
        const std::span<const uint8_t> raw = in_.Bytes(4 * static_cast<size_t>(count), "entiers");
        list.Reserve(count);
        for (int32_t i = 0; i < count; ++i) {
          list.Add(
              static_cast<int32_t>(ByteReader::DecodeU32Unchecked(raw.data() + 4 * static_cast<size_t>(i))));
        }
        return &list;
      }
      case kTagSingleList: {
        const TXanClass& cls =
            ContainerClass(property, TSingleList::StaticClass(), TSingleList::StaticClass(), at);
        auto& list = static_cast<TSingleList&>(*Create(cls, at));
        const int32_t count = ReadCount(in_, 4,
                                        "nombre de r\xE9"
                                        "els");
        const std::span<const uint8_t> raw = in_.Bytes(4 * static_cast<size_t>(count), "r\xE9"
                                                                                       "els");
        list.Reserve(count);
        for (int32_t i = 0; i < count; ++i) list.Add(F32At(raw.data() + 4 * static_cast<size_t>(i)));
        return &list;
      }
      case kTagStringList: {
        const TXanClass& cls =
            ContainerClass(property, TNewStringList::StaticClass(), TNewStringList::StaticClass(), at);
        auto& list = static_cast<TNewStringList&>(*Create(cls, at));
        ReadStrings(list);
        return &list;
      }
      case kTagObjectList: {
        const TXanClass& cls =
            ContainerClass(property, TNewList_QVLExpanded::StaticClass(), TSuperNewList::StaticClass(), at);
        auto& list = static_cast<TSuperNewList&>(*Create(cls, at));
        TListSite site;
        site.list = &list;
        ReadObjectList(list, enclosing, site);
        return &list;
      }
      case kTagDictionary: {
        const TXanClass& cls =
            ContainerClass(property, TXanDico::StaticClass(), TStDictionary::StaticClass(), at);
        auto& dico = static_cast<TStDictionary&>(*Create(cls, at));
        ReadDictionary(dico, enclosing);
        return &dico;
      }
      case kTagFormationList: return ReadFormation(property, enclosing, at);
      default: ThrowCorrupt("tag de liste " + std::to_string(tag) + " inattendu", at);
    }
  }

  void ReadStrings(TNewStringList& list) {
    const int32_t count = ReadCount(in_, layout_.MinStringSize(), "nombre de cha\xEEnes");
    for (int32_t i = 0; i < count; ++i) list.Add(layout_.ReadString(in_));
  }

  void ReadObjectList(TSuperNewList& list, TSuperXanObject* enclosing, TListSite& site) {
    TDepth depth(*this);
    const int32_t count = ReadCount(in_, layout_.TagSize(), "nombre d'\xE9l\xE9ments");
    list.SetCapacity(std::max(list.Capacity(), count));
    for (int32_t i = 0; i < count; ++i) {
      if (layout_.PeekTag(in_) == kTagReference) {
        layout_.ReadTag(in_);
        std::string name = layout_.ReadString(in_, "nom");
        list.Add(nullptr);
        ReadListReference(list, i, std::move(name), site);
        continue;
      }
      int32_t tag;
      list.Add(ReadElement(enclosing, tag));
      if (tag == kTagNamedObject) ReadListName(list, i, layout_.ReadString(in_, "nom"), site);
    }
  }

  void ReadListName(TSuperNewList& list, int position, std::string name, const TListSite& site) {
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
      Settle(found, true);
      return;
    }
    record_.QueueNameFixUp(
        new TListCorrector(&record_, std::move(name), database_.CurrentNamespace(), site.Target(position)));
  }

  void ReadListReference(TSuperNewList& list, int position, std::string name, TListSite& site) {
    if (site.resolve_now) {
      const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
      if (found.object != nullptr) {
        list.Put(position, found.object);
        Settle(found, true);
      }
      return;
    }
    if (site.xanor != nullptr) {
      site.notations.emplace_back(position, name);
    } else {
      record_.AddListNotation(list, position, name);
    }
    record_.AddDeferredFixUp(new TNotationPointeeList_LoadQVLBin(
        &record_, std::move(name), database_.CurrentNamespace(), site.Target(position)));
  }

  void ReadDictionary(TStDictionary& dico, TSuperXanObject* enclosing) {
    TDepth depth(*this);
    const int32_t count = ReadCount(in_, layout_.MinStringSize() + layout_.TagSize(),
                                    "nombre d'entr\xE9"
                                    "es");
    // Twice the count, as the writer's dictionary may have had: the bucket
    // count fixes the order in which a later save lists the entries.
    const int buckets = TStDictionary::PrimeAtLeast(
        static_cast<int>(std::clamp<int64_t>(2 * int64_t{count}, 1, TStDictionary::kMaxBuckets / 2)));
    if (dico.Count() == 0 && buckets != dico.BucketCount()) dico.Resize(buckets);
    auto* xan_dico = dico.Is<TXanDico>() ? static_cast<TXanDico*>(&dico) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
      const uint64_t at = in_.Offset();
      std::string key = layout_.ReadString(in_, "cl\xE9");
      if (layout_.PeekTag(in_) == kTagReference) {
        layout_.ReadTag(in_);
        std::string name = layout_.ReadString(in_, "nom");
        if (xan_dico == nullptr)
          ThrowCorrupt("r\xE9"
                       "f\xE9rence dans un dictionnaire qui ne la garde pas",
                       at);
        record_.AddDicoNotation(dico, key, name);
        TFixUpTarget target;
        target.dico = xan_dico;
        target.key = key;
        record_.AddDeferredFixUp(new TNotationPointeeDico_LoadQVLBin(
            &record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
        continue;
      }
      int32_t tag;
      dico.Add(key, ReadElement(enclosing, tag));
      if (tag == kTagNamedObject) {
        std::string name = layout_.ReadString(in_, "nom");
        if (xan_dico == nullptr)
          ThrowCorrupt("r\xE9"
                       "f\xE9rence dans un dictionnaire qui ne la garde pas",
                       at);
        TFixUpTarget target;
        target.dico = xan_dico;
        target.key = std::move(key);
        record_.QueueNameFixUp(
            new TDicoCorrector(&record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
      }
    }
  }

  // A class index, an object of that class, then an object list whose
  // elements the object takes from the last to the first.
  TSuperXanObject* ReadFormation(const TPropInfo* property, TSuperXanObject* enclosing, uint64_t at) {
    const TXanClass& cls = ClassAt(in_.I32("indice de classe"), at);
    if (!cls.InheritsFrom(TFormationListBase::StaticClass())) {
      ThrowCorrupt(std::string("la classe ") + cls.ClassName() + " n'est pas une liste de formation", at);
    }
    if (property != nullptr && property->object_class != nullptr &&
        !cls.InheritsFrom(property->object_class())) {
      ThrowCorrupt(
          std::string("la propri\xE9t\xE9 ") + property->name + " ne prend pas un objet " + cls.ClassName(),
          at);
    }
    auto& formation = static_cast<TFormationListBase&>(*Create(cls, at));
    // The list itself is no one's: its elements go to the formation object.
    TObjectPtr<TNewList_QVLExpanded> elements(new TNewList_QVLExpanded);
    TListSite site;
    site.list = elements.get();
    site.resolve_now = true;
    ReadObjectList(*elements, enclosing, site);
    for (int i = elements->Count(); i-- > 0;) formation.AddFormationElement(elements->Object(i));
    elements->Clear();
    return &formation;
  }

  // One element: its tag (answered in `tag`) and payload. A name (tag 11)
  // is left for the caller; nil and names give null.
  TSuperXanObject* ReadElement(TSuperXanObject* enclosing, int32_t& tag) {
    const uint64_t at = in_.Offset();
    tag = layout_.ReadTag(in_);
    TSuperXanObject* value = nullptr;
    switch (tag) {
      case kTagNamedObject:
      case kTagNil: return nullptr;
      case kTagRecord: in_.SeekTo(in_.Position() - layout_.TagSize()); return ReadRecord(enclosing);
      case kTagIntegerList:
      case kTagSingleList:
      case kTagStringList:
      case kTagObjectList:
      case kTagDictionary:
      case kTagFormationList: return ReadContainer(tag, nullptr, enclosing, at);
      case kTagInteger: value = new TXANBInteger(in_.I32("entier")); break;
      case kTagByte: value = new TXANBInteger(in_.U8("octet")); break;
      case kTagWord: value = new TXANBInteger(in_.U16("entier 16 bits")); break;
      case kTagSingle:
      case kTagExtended: value = new TXANBExtended(ReadFloat(tag)); break;
      case kTagString: value = new TXANBString(layout_.ReadString(in_)); break;
      case kTagDouble: value = new TXANBDate(in_.F64("date")); break;
      case kTagVertex: value = new TXANBVertex(ReadSingles<8>(in_, "sommet")); break;
      case kTagVector: {
        const auto v = ReadSingles<3>(in_, "vecteur");
        value = new TXANBVector(TXanorVector{v[0], v[1], v[2]});
        break;
      }
      case kTagMatrix: {
        TXanorMatrix matrix;
        matrix.cells = ReadSingles<16>(in_, "matrice");
        value = new TXANBMatrix4x4(matrix);
        break;
      }
      case kTagBytePacket: value = new TXANBBytePacket(ReadPacketBytes(in_, 0)); break;
      case kTagTaggedPacket: {
        const uint32_t packet_tag = in_.U32("tag de paquet");
        value = new TXANBBytePacket(ReadPacketBytes(in_, packet_tag));
        break;
      }
      case kTagTripleInteger: {
        TXanorTripleInteger triple;
        triple.a = in_.I32("entier");
        triple.b = in_.I32("entier");
        triple.c = in_.I32("entier");
        value = new TXANBTripleInteger(triple);
        break;
      }
      case kTagRGB:
      case kTagRGBA: {
        const auto c = ReadSingles<4>(in_, "couleur");
        const TXanorColor colour{c[0], c[1], c[2], c[3]};
        value = tag == kTagRGB ? new TXANBRGB(colour) : new TXANBRGBA(colour);
        break;
      }
      case kTagInt64: value = new TXANBInt64(in_.I64("entier 64 bits")); break;
      case kTagBoolean:
        value = new TXANBBoolean(in_.U8("bool\xE9"
                                        "en") != 0);
        break;
      default: ThrowCorrupt("tag d'\xE9l\xE9ment " + std::to_string(tag) + " inconnu", at);
    }
    record_.AddCreated(value);
    return value;
  }

  // ---- Xanor properties ----

  const TXanPropInfo& XanorOf(const TSuperXanObject& object, int32_t index, int32_t tag, uint64_t at) {
    const TQVLBinPropertyInfo& info = PropertyOf(object, index, at);
    if (!info.IsXanor())
      ThrowCorrupt(std::string("propri\xE9t\xE9 native ") + info.Name() + " sous un tag Xanor", at);
    const TXanPropInfo& property = *info.xanor();
    if (tag != kTagXanorReference && property.kind() != XanorKindOfTag(tag)) {
      ThrowCorrupt(
          "la propri\xE9t\xE9 Xanor " + property.name() + " ne prend pas le tag " + std::to_string(tag), at);
    }
    return property;
  }

  void WarnUnknownXanor(const TSuperXanObject& object) {
    std::string text = std::string("Property Xanor inconnue dans ") + object.ClassName();
    if (ObjectHooks().name_of != nullptr) {
      text += " " + NameOf(&object);
    } else {
      text += " (pas de nom)";
    }
    CoreDebugLine(text);
  }

  void ReadXanorEntry(TSuperXanObject& object, int32_t tag, uint64_t at) {
    const int32_t index = layout_.ReadPropertyIndex(in_);
    if (!IsXanorTag(tag)) {
      // Reading goes on with the next tag, as the format has always done.
      WarnUnknownXanor(object);
      return;
    }
    const TXanPropInfo& property = XanorOf(object, index, tag, at);
    switch (tag) {
      case kTagXanorReference: ReadXanorReference(object, property, layout_.ReadString(in_, "nom")); return;
      case kTagVector: {
        const auto v = ReadSingles<3>(in_, "vecteur");
        property.Set(object, TXanorVector{v[0], v[1], v[2]});
        return;
      }
      case kTagMatrix: {
        TXanorMatrix matrix;
        matrix.cells = ReadSingles<16>(in_, "matrice");
        property.Set(object, matrix);
        return;
      }
      case kTagTripleInteger: {
        TXanorTripleInteger triple;
        triple.a = in_.I32("entier");
        triple.b = in_.I32("entier");
        triple.c = in_.I32("entier");
        property.Set(object, triple);
        return;
      }
      case kTagRGB: {
        const auto c = ReadSingles<3>(in_, "couleur");
        property.Set(object, TXanorColor{c[0], c[1], c[2], 0});
        return;
      }
      case kTagRGBA: {
        const auto c = ReadSingles<4>(in_, "couleur");
        property.Set(object, TXanorColor{c[0], c[1], c[2], c[3]});
        return;
      }
      case kTagColor24: property.Set(object, in_.U24("couleur 24 bits")); return;
      case kTagColor32: property.Set(object, in_.U32("couleur 32 bits")); return;
      case kTagClassRef: {
        const int32_t class_index = in_.I32("indice de classe");
        const TXanClass* cls = class_index == kNoClassIndex ? nullptr : &ClassAt(class_index, at);
        property.Set(object, cls);
        return;
      }
      case kTagBytePacket: property.Set(object, ReadPacketBytes(in_, 0)); return;
      case kTagTaggedPacket: {
        const uint32_t packet_tag = in_.U32("tag de paquet");
        property.Set(object, ReadPacketBytes(in_, packet_tag));
        return;
      }
      default: return;
    }
  }

  void ReadXanorReference(TSuperXanObject& object, const TXanPropInfo& property, std::string name) {
    record_.AddXanorNotation(object, property, name);
    const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
    if (found.object == nullptr) {
      TFixUpTarget target;
      target.object = &object;
      target.xanor = &property;
      record_.AddDeferredFixUp(new TNotationPointeeXanor_LoadQVLBin(
          &record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
      return;
    }
    AssignXanorReference(object, property, found.object);
    Settle(found, false);
  }

  // A list held by a Xanor property: read into a list of its own, handed to
  // the property's setter (which copies it), then given up; fix-ups of its
  // elements go through the property.
  void ReadXanorList(TSuperXanObject& object, int32_t tag, const TXanPropInfo& property, uint64_t at) {
    if (property.kind() != XanorKindOfTag(tag)) {
      ThrowCorrupt(
          "la propri\xE9t\xE9 Xanor " + property.name() + " ne prend pas le tag " + std::to_string(tag), at);
    }
    if (tag == kTagStringList) {
      TObjectPtr<TNewStringList> list(new TNewStringList);
      ReadStrings(*list);
      property.Set(object, list.get());
      return;
    }
    TObjectPtr<TNewList_QVLExpanded> list(new TNewList_QVLExpanded);
    TListSite site;
    site.list = list.get();
    site.owner = &object;
    site.xanor = &property;
    ReadObjectList(*list, &object, site);
    property.Set<TNewList*>(object, list.get());
    list->Clear();
    if (site.notations.empty()) return;
    if (const TNewList* held = property.Get<TNewList*>(object)) {
      for (auto& [position, name] : site.notations) record_.AddListNotation(*held, position, std::move(name));
    }
  }

  const TQVLDatabaseHelperBinaireVersionNonOptim_Load& loader_;
  const TLayout layout_;
  ByteReader& in_;
  TQVLLoadInstance& record_;
  TQVLDatabase& database_;
  int depth_ = 0;
  std::unordered_map<const TXanClass*, std::unordered_set<const void*>> members_;
  // Whether a class has the property of an index, by class then index.
  static constexpr int8_t kFitUnknown = -1;
  static constexpr int8_t kFitNo = 0;
  static constexpr int8_t kFitYes = 1;
  std::unordered_map<const TXanClass*, std::vector<int8_t>> fits_;
  const TXanClass* last_class_ = nullptr;
  std::vector<int8_t>* last_fits_ = nullptr;
};

}  // namespace

void SetQVLBinTemplateHook(TQVLBinTemplateHook hook) { g_template_hook = hook; }

// ---- Non-optimised reader --------------------------------------------------------

TQVLDatabaseHelperBinaireVersionNonOptim_Load::TQVLDatabaseHelperBinaireVersionNonOptim_Load() = default;

const TXanClass* TQVLDatabaseHelperBinaireVersionNonOptim_Load::ClassByIndex(const TQVLLoadInstance& record,
                                                                             int32_t index) const {
  const std::vector<const TXanClass*>& classes = record.classes();
  return index >= 0 && static_cast<size_t>(index) < classes.size() ? classes[static_cast<size_t>(index)]
                                                                   : nullptr;
}

const TQVLBinPropertyInfo* TQVLDatabaseHelperBinaireVersionNonOptim_Load::PropertyByIndex(
    const TQVLLoadInstance& record, int32_t index) const {
  return record.PropertyAt(index);
}

const TPropInfo* TQVLDatabaseHelperBinaireVersionNonOptim_Load::NativePropertyByIndex(
    const TQVLLoadInstance& record, int32_t index) const {
  const TQVLBinPropertyInfo* info = PropertyByIndex(record, index);
  return info == nullptr ? nullptr : info->native();
}

const TXanPropInfo* TQVLDatabaseHelperBinaireVersionNonOptim_Load::XanorPropertyByIndex(
    const TQVLLoadInstance& record, int32_t index) const {
  const TQVLBinPropertyInfo* info = PropertyByIndex(record, index);
  return info == nullptr ? nullptr : info->xanor();
}

bool TQVLDatabaseHelperBinaireVersionNonOptim_Load::IsXanorProperty(const TQVLLoadInstance& record,
                                                                    int32_t index) const {
  return XanorPropertyByIndex(record, index) != nullptr;
}

bool TQVLDatabaseHelperBinaireVersionNonOptim_Load::ReadTables(std::span<const uint8_t> bytes,
                                                               const THeader& header,
                                                               TQVLLoadInstance& record,
                                                               bool tolerate_missing) {
  const TTables tables = qvlbin::ReadTables(bytes, header);
  auto missing = [&](const std::string& what, uint64_t at) {
    if (!tolerate_missing) ThrowCorrupt(what, at);
    CoreDebugLine(CorruptMessage(what));
    return false;
  };
  std::vector<const TXanClass*>& classes = record.classes();
  classes.assign(tables.class_slots, nullptr);
  for (const TTableEntry& entry : tables.classes) {
    const TXanClass* cls = ClassByName(entry.name);
    if (cls == nullptr) return missing("classe inconnue " + entry.name, entry.offset);
    classes[static_cast<size_t>(entry.index)] = cls;
  }
  for (const TTableEntry& entry : tables.properties) {
    const TXanClass& cls = *classes[static_cast<size_t>(entry.class_index)];
    const TPropInfo* property = cls.FindPublishedProperty(entry.name);
    if (property == nullptr) {
      return missing("propri\xE9t\xE9 " + entry.name + " inconnue dans la classe " + cls.ClassName(),
                     entry.offset);
    }
    record.SetProperty(static_cast<size_t>(entry.index), new TQVLBinPropertyInfoNative(property));
  }
  for (const TTableEntry& entry : tables.xanor_properties) {
    const TXanClass& cls = *classes[static_cast<size_t>(entry.class_index)];
    const TXanTypeInfo* descriptor = DescriptorOf(cls);
    const TXanPropInfo* property = descriptor != nullptr ? descriptor->Find(entry.name) : nullptr;
    if (property == nullptr) {
      return missing("propri\xE9t\xE9 Xanor " + entry.name + " inconnue dans la classe " + cls.ClassName(),
                     entry.offset);
    }
    record.SetProperty(static_cast<size_t>(entry.index), new TQVLBinPropertyInfoXanor(property));
  }
  return true;
}

bool TQVLDatabaseHelperBinaireVersionNonOptim_Load::ReadInto(std::span<const uint8_t> bytes,
                                                             TQVLLoadInstance& record,
                                                             bool tolerate_missing) {
  ByteReader whole(bytes);
  const THeader header = ReadHeader(whole, Layout().network);
  if (HasTables() && !ReadTables(bytes, header, record, tolerate_missing)) return false;
  // The object region alone: a record can never run into the tables.
  ByteReader objects(bytes.first(header.objects_end));
  objects.SeekTo(kHeaderSize);
  TReadSession(*this, objects, record).ReadObjects();
  return true;
}

TSuperXanObject* TQVLDatabaseHelperBinaireVersionNonOptim_Load::LoadBytes(std::span<const uint8_t> bytes,
                                                                          TNewList* loaded) {
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance(TQVLLoadInstance::kFromMemoryStream));
  try {
    ReadInto(bytes, *record, false);
    record->RunFixUps();
    record->RunAfterLoadHooks();
  } catch (...) {
    record->FreeCreated();
    throw;
  }
  TSuperXanObject* first = record->top_level().Count() != 0 ? record->top_level().Object(0) : nullptr;
  if (loaded != nullptr) record->HandOverCreated(*loaded);
  return first;
}

TSuperXanObject* TQVLDatabaseHelperBinaireVersionNonOptim_Load::Load(TStream& source, TNewList* loaded) {
  std::vector<uint8_t> copy;
  return LoadBytes(SourceBytes(source, copy), loaded);
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Load::LoadAll(TStream& source) {
  std::vector<uint8_t> copy;
  const std::span<const uint8_t> bytes = SourceBytes(source, copy);
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance(TQVLLoadInstance::kFromMemoryStream));
  try {
    ReadInto(bytes, *record, false);
    record->RunFixUps();
  } catch (...) {
    record->FreeCreated();
    throw;
  }
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Load::LoadInto(TStream& source, std::string_view file_name,
                                                             TQVLLoadInstance& record, bool& failed) {
  std::vector<uint8_t> copy;
  const std::span<const uint8_t> bytes = SourceBytes(source, copy);
  record.set_file_name(std::string(file_name));
  failed = false;
  try {
    failed = !ReadInto(bytes, record, true);
  } catch (...) {
    record.FreeCreated();
    throw;
  }
}

// ---- Network reader --------------------------------------------------------------

TQVLBinHelper& TReseauQVLBin_Load::Numbering() const {
  return numbering_ != nullptr ? *numbering_ : *EnsureSingleton<TQVLBinHelper>();
}

const TXanClass* TReseauQVLBin_Load::ClassByIndex(const TQVLLoadInstance&, int32_t index) const {
  return Numbering().ClassAt(index);
}

const TQVLBinPropertyInfo* TReseauQVLBin_Load::PropertyByIndex(const TQVLLoadInstance&, int32_t index) const {
  return Numbering().PropertyAt(index);
}

}  // namespace xan

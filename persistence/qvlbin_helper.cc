// Network numbering and the registry fingerprint.
#include "persistence/qvlbin_helper.h"

#include "codecs/serialization_codec.h"
#include "core/dictionary.h"
#include "persistence/class_registry.h"

namespace xan {

// Numbers classes and properties for the network numbering, in the order they are first met, and
// resolves lookups both ways: from a class or property to its number, and from a number back to
// the class or property slot. Each new number is the size of its list before the new entry goes
// in, so the lookup tables and the lists stay in step. Published and Xanor properties share one
// property number space in property_list_, which owns its slot objects until DestroyContent.
XAN_IMPLEMENT_CLASS(TQVLBinPropertyInfo)
XAN_IMPLEMENT_CLASS(TQVLBinPropertyInfoNative)
XAN_IMPLEMENT_CLASS(TQVLBinPropertyInfoXanor)
XAN_IMPLEMENT_CLASS(TQVLBinHelper)

TQVLBinHelper::TQVLBinHelper() = default;

void TQVLBinHelper::NumberClass(const TXanClass& cls) {
  // A class that already has a number keeps it, but its properties are still walked; properties
  // that already have numbers keep them.
  if (classes_.Find(&cls) == nullptr) {
    classes_.Add(&cls, {&cls, ClassCount()});
    class_list_.push_back(&cls);
  }
  for (const TPropInfo* property : cls.PublishedProperties()) {
    if (property->kind != TTypeKind::tkMethod) NumberProperty(*property, cls);
  }
  if (const TXanTypeInfo* descriptor = DescriptorOf(cls)) {
    for (int i = 0; i < descriptor->Count(); ++i) NumberXanorProperty(*descriptor->Property(i), cls);
  }
}

int32_t TQVLBinHelper::NumberProperty(const TPropInfo& property, const TXanClass& owner) {
  if (const TQVLBinDicoElt_Property* known = properties_.Find(&property)) return known->index;
  // Published and Xanor properties draw from the same count. If a class is numbered first and has
  // two published properties and one Xanor property, they get 0, 1 and 2.
  const int32_t number = PropertyCount();
  properties_.Add(&property, {&owner, &property, number});
  property_list_.push_back(new TQVLBinPropertyInfoNative(&property));
  return number;
}

int32_t TQVLBinHelper::NumberXanorProperty(const TXanPropInfo& property, const TXanClass& owner) {
  if (const TQVLBinDicoElt_PropertyXanor* known = xanor_properties_.Find(&property)) return known->index;
  const int32_t number = PropertyCount();
  xanor_properties_.Add(&property, {&owner, &property, number});
  property_list_.push_back(new TQVLBinPropertyInfoXanor(&property));
  return number;
}

int32_t TQVLBinHelper::ClassNumber(const TXanClass& cls) const {
  const TQVLBinDicoElt_Class* known = classes_.Find(&cls);
  return known == nullptr ? -1 : known->index;
}

int32_t TQVLBinHelper::PropertyNumber(const TPropInfo& property) const {
  const TQVLBinDicoElt_Property* known = properties_.Find(&property);
  return known == nullptr ? -1 : known->index;
}

int32_t TQVLBinHelper::XanorNumber(const TXanPropInfo& property) const {
  const TQVLBinDicoElt_PropertyXanor* known = xanor_properties_.Find(&property);
  return known == nullptr ? -1 : known->index;
}

const TXanClass* TQVLBinHelper::ClassAt(int32_t number) const {
  // Negative numbers, and numbers at or past the count, give null instead of indexing the list.
  return number >= 0 && number < ClassCount() ? class_list_[static_cast<size_t>(number)] : nullptr;
}

const TQVLBinPropertyInfo* TQVLBinHelper::PropertyAt(int32_t number) const {
  return number >= 0 && number < PropertyCount() ? property_list_[static_cast<size_t>(number)] : nullptr;
}

void TQVLBinHelper::DestroyContent() {
  // The slots are freed before the list is cleared, because property_list_ owns them; each table's
  // Clear also empties its lookup cache.
  for (TQVLBinPropertyInfo* info : property_list_) info->Free();
  property_list_.clear();
  class_list_.clear();
  classes_.Clear();
  properties_.Clear();
  xanor_properties_.Clear();
  inherited::DestroyContent();
}

std::vector<std::string> RegisteredClassKeys() {
  std::vector<std::string> keys;
  // With no registry the key list stays empty, and the fingerprint is computed over that.
  if (const TXanDico* registry = ClassRegistryDico()) {
    keys.reserve(static_cast<size_t>(registry->Count()));
    registry->Iterate([&keys](TStDictNode* node) {
      keys.emplace_back(node->key());
      return true;
    });
  }
  return keys;
}

std::string RegistryFingerprint() {
  // The signature is computed over the keys in the registry's walk order.
  const std::vector<std::string> keys = RegisteredClassKeys();
  return RegistrySignature(keys);
}

}  // namespace xan

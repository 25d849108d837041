// Class references and their published-property lists.
#include "core/xan_class.h"

#include <cstring>

#include "core/published_property.h"
#include "core/xan_object.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {

TXanClass::TXanClass(const char* name, const TXanClass* parent, Constructor constructor, size_t instance_size,
                     PropertyListBuilder own_properties, DeclareHook declare_xanor)
    : name_(name),
      parent_(parent),
      constructor_(constructor),
      instance_size_(instance_size),
      own_properties_builder_(own_properties),
      declare_xanor_(declare_xanor) {}

TXanClass::~TXanClass() = default;

namespace {

// FNV-1a over the ASCII-lower-cased bytes: names equal without regard to
// ASCII case hash alike.
uint32_t CaselessHash(std::string_view name) {
  // Only the bytes A to Z are folded, by setting bit 0x20; all other bytes are hashed unchanged.
  // So "Width" and "WIDTH" give the same hash.
  uint32_t hash = 2166136261u;
  for (const char c : name) {
    const uint8_t byte = static_cast<uint8_t>(c);
    hash = (hash ^ (byte >= 'A' && byte <= 'Z' ? byte | 0x20u : byte)) * 16777619u;
  }
  return hash;
}

}  // namespace

bool TXanClass::SameName(const TNameSlot& slot, std::string_view name, uint32_t hash) {
  // Hash and length are compared first, so the byte comparisons run only on likely matches. Equal
  // lengths keep both comparisons within the stored name.
  if (slot.hash != hash || slot.length != name.size()) return false;
  // Data mostly spells a name as its class does: the exact bytes first.
  const char* own = slot.info->name;
  if (std::memcmp(own, name.data(), name.size()) == 0) return true;
  // Reached only when the exact bytes differ. Each pair of bytes is compared after UpperAscii, so
  // "width" matches a property declared as "Width".
  for (size_t i = 0; i < name.size(); ++i) {
    if (UpperAscii(static_cast<uint8_t>(own[i])) != UpperAscii(static_cast<uint8_t>(name[i]))) return false;
  }
  return true;
}

bool TXanClass::InheritsFrom(const TXanClass& other) const {
  // The walk starts at this class itself, so every class inherits from itself. It ends at the
  // class with no parent.
  for (const TXanClass* cls = this; cls != nullptr; cls = cls->parent_) {
    if (cls == &other) return true;
  }
  return false;
}

TSuperXanObject* TXanClass::Create() const {
  // A class registered without a constructor is abstract and cannot be created.
  if (constructor_ == nullptr) {
    throw ECallerError(std::string("La classe ") + name_ +
                       " ne peut pas \xEAtre instanci\xE9"
                       "e");
  }
  return constructor_();
}

// Runs once per class, on the first request. Asking the parent for its list builds that list
// first, so the ancestors' records come first and are shared by pointer rather than copied.
void TXanClass::BuildProperties() const {
  if (properties_built_) return;
  if (parent_ != nullptr) {
    const std::span<const TPropInfo* const> inherited = parent_->PublishedProperties();
    all_properties_.assign(inherited.begin(), inherited.end());
  }
  if (own_properties_builder_ != nullptr) {
    for (TPropInfo& info : own_properties_builder_()) {
      // Each record from the builder is moved into its own heap object. The pointers in
      // all_properties_ therefore stay valid when own_properties_ grows.
      own_properties_.push_back(std::make_unique<TPropInfo>(std::move(info)));
      all_properties_.push_back(own_properties_.back().get());
    }
  }
  size_t slots = 8;
  while (slots < 2 * all_properties_.size()) slots *= 2;
  name_index_.assign(slots, {});
  for (const TPropInfo* info : all_properties_) {
    const std::string_view name = info->name;
    const uint32_t hash = CaselessHash(name);
    size_t slot = hash & (slots - 1);
    // Linear probing: the search steps to the next slot, wrapping around, until it finds an empty
    // slot or one holding the same caseless name.
    while (name_index_[slot].info != nullptr && !SameName(name_index_[slot], name, hash)) {
      slot = (slot + 1) & (slots - 1);
    }
    // A name seen already keeps its first property.
    if (name_index_[slot].info == nullptr)
      name_index_[slot] = {info, hash, static_cast<uint32_t>(name.size())};
  }
  properties_built_ = true;
}

std::span<const TPropInfo* const> TXanClass::PublishedProperties() const {
  if (!properties_built_) BuildProperties();
  return all_properties_;
}

const TPropInfo* TXanClass::FindPublishedProperty(std::string_view name) const {
  if (!properties_built_) BuildProperties();
  const size_t mask = name_index_.size() - 1;
  const uint32_t hash = CaselessHash(name);
  // The table is never full, so an empty slot always ends the probe. A name that is not present
  // ends on that empty slot and gives null.
  for (size_t slot = hash & mask; name_index_[slot].info != nullptr; slot = (slot + 1) & mask) {
    if (SameName(name_index_[slot], name, hash)) return name_index_[slot].info;
  }
  return nullptr;
}

}  // namespace xan

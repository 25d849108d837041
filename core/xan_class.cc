// Class references and their published-property lists.
#include "core/xan_class.h"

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

bool TXanClass::InheritsFrom(const TXanClass& other) const {
  for (const TXanClass* cls = this; cls != nullptr; cls = cls->parent_) {
    if (cls == &other) return true;
  }
  return false;
}

TSuperXanObject* TXanClass::Create() const {
  if (constructor_ == nullptr) {
    throw ECallerError(std::string("La classe ") + name_ +
                       " ne peut pas \xEAtre instanci\xE9"
                       "e");
  }
  return constructor_();
}

void TXanClass::BuildProperties() const {
  if (properties_built_) return;
  if (parent_ != nullptr) {
    const std::span<const TPropInfo* const> inherited = parent_->PublishedProperties();
    all_properties_.assign(inherited.begin(), inherited.end());
  }
  if (own_properties_builder_ != nullptr) {
    for (TPropInfo& info : own_properties_builder_()) {
      own_properties_.push_back(std::make_unique<TPropInfo>(std::move(info)));
      all_properties_.push_back(own_properties_.back().get());
    }
  }
  properties_built_ = true;
}

std::span<const TPropInfo* const> TXanClass::PublishedProperties() const {
  BuildProperties();
  return all_properties_;
}

const TPropInfo* TXanClass::FindPublishedProperty(std::string_view name) const {
  for (const TPropInfo* info : PublishedProperties()) {
    if (CompareAsciiCaseless(info->name, name) == 0) return info;
  }
  return nullptr;
}

}  // namespace xan

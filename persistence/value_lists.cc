// Integer and single lists, the expanded collections and the string
// list's content property.
#include "persistence/value_lists.h"

#include "core/xanor_property.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TIntegerList)
XAN_IMPLEMENT_CLASS(TSingleList)
XAN_IMPLEMENT_CLASS(TFormationListBase)
XAN_IMPLEMENT_CLASS(TNewList_QVLExpanded)
XAN_IMPLEMENT_CLASS(TIntegerList_QVLExpanded)
XAN_IMPLEMENT_CLASS(TSingleList_QVLExpanded)
XAN_IMPLEMENT_CLASS(TNewStringList_QVLExpanded)
XAN_IMPLEMENT_CLASS(TXanDico_QVLExpanded)

namespace {

// A copy of `list` as an instance of `cls` (its own class when null), the
// values copied when that class is a list of the same kind.
template <class TList>
TSuperXanObject* CloneValues(const TList& list, const TXanClass* cls) {
  const TXanClass& target = cls != nullptr ? *cls : list.ClassType();
  TObjectPtr<TSuperXanObject> copy(target.Create());
  if (copy->template Is<TList>()) {
    TList& typed = static_cast<TList&>(*copy);
    typed.Reserve(list.Count());
    for (const auto value : list.Values()) typed.Add(value);
  }
  return copy.release();
}

void ReadStringListContent(const TSuperXanObject& object, void* value) {
  *static_cast<TSuperXanObject**>(value) = const_cast<TSuperXanObject*>(&object);
}

void WriteStringListContent(TSuperXanObject& object, const void* value) {
  auto& list = static_cast<TNewStringList&>(object);
  const auto* source = *static_cast<TSuperXanObject* const*>(value);
  // The list handed over stays its owner's; setting a list to itself is a no-op.
  if (source == nullptr || source == &list || !source->Is<TNewStringList>()) return;
  list.Assign(static_cast<const TNewStringList&>(*source));
}

}  // namespace

TSuperXanObject* TIntegerList::Clone(const TXanClass* cls) const { return CloneValues(*this, cls); }

size_t TIntegerList::GetMemorySize() const {
  return ClassType().InstanceSize() + values_.capacity() * sizeof(int32_t);
}

void TIntegerList::DestroyContent() {
  Clear();
  inherited::DestroyContent();
}

TSuperXanObject* TSingleList::Clone(const TXanClass* cls) const { return CloneValues(*this, cls); }

size_t TSingleList::GetMemorySize() const {
  return ClassType().InstanceSize() + values_.capacity() * sizeof(float);
}

void TSingleList::DestroyContent() {
  Clear();
  inherited::DestroyContent();
}

void DeclareStringListContent() {
  const TXanClass& cls = TNewStringList::StaticClass();
  if (OwnDescriptorOf(cls) != nullptr) return;
  auto* descriptor = new TXanTypeInfo(0);
  DeclareDescriptor(cls, descriptor);
  auto* content = new TXanPropInfo(TXanorKind::kStringList, "ContentList", &TNewStringList::StaticClass);
  content->SetAccessors(&ReadStringListContent, &WriteStringListContent);
  descriptor->Add(content);
}

}  // namespace xan

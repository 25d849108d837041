// Integer and single lists, the expanded collections and the string
// list's content property.
#include "persistence/value_lists.h"

#include "core/memory_allocators.h"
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

void DeclareStringListContent() {
  const TXanClass& cls = TNewStringList::StaticClass();
  EnsureXanorDeclared(cls);
  if (OwnDescriptorOf(cls) != nullptr) return;
  TPileSuspend no_pile;  // the descriptor lives until the process ends
  auto* descriptor = new TXanTypeInfo(0);
  DeclareDescriptor(cls, descriptor);
  auto* content = new TXanPropInfo(TXanorKind::kStringList, "ContentList", &TNewStringList::StaticClass);
  content->SetAccessors(&ReadStringListContent, &WriteStringListContent);
  descriptor->Add(content);
}

}  // namespace xan

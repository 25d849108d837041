// Virtual directories: where to look, and how results combine.
#include "vfs/virtual_directory.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "archive/data_fat_component.h"
#include "platform/text_encoding.h"
#include "vfs/new_multi_dat.h"
#include "vfs/virtual_directory_enumerator.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TSuperVirtualDirectory)
XAN_IMPLEMENT_CLASS(TVirtualDirectory)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryUnion)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryUnion_NoSort)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryWithExclude)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryWithExcludeList)

namespace {

// Replaces an owned sub-object, giving the old one up unless a load holds it.
template <class T>
void ReplaceOwned(T*& slot, T* value) {
  // The guard keeps a setter given the object it already holds from freeing it and then storing a
  // dangling pointer.
  if (slot != value) FreeObjectUnlessHeld(slot);
  slot = value;
}

TNewStringList* GetFilesOf(TSuperVirtualDirectory* directory) {
  // A directory slot left null gives null, which callers treat as an empty list.
  return directory != nullptr ? directory->GetFiles() : nullptr;
}

// Upper-cased names, for sets compared as the sorted lists compare.
std::string Key(std::string_view name) { return UpperCp1252(name); }

// Removes from `names` every name `excluded` holds (then gives `excluded` up).
void RemoveNames(TNewStringList& names, TNewStringList* excluded) {
  if (excluded == nullptr) return;
  // Owning it from here on frees the excluded list on every return, the early ones included.
  TObjectPtr<TNewStringList> owned(excluded);
  // Example: names {A.QVL, B.QVL, C.QVL} less {b.qvl} gives {A.QVL, C.QVL}, as keys compare
  // upper-cased.
  if (excluded->IsEmpty() || names.IsEmpty()) return;
  std::unordered_set<std::string> gone;
  gone.reserve(static_cast<size_t>(excluded->Count()));
  for (const TStringListEntry& entry : *excluded) gone.insert(Key(entry.string));
  // Rebuilt rather than deleted one by one: each deletion would move the tail.
  std::vector<TStringListEntry> kept;
  kept.reserve(static_cast<size_t>(names.Count()));
  for (const TStringListEntry& entry : names) {
    if (gone.count(Key(entry.string)) == 0) kept.push_back(entry);
  }
  const bool sorted = names.Sorted();
  // Sorting is switched off while refilling so the kept entries, already in their old order, are
  // appended as they are; the flag is then restored.
  names.SetSorted(false);
  names.Clear();
  for (const TStringListEntry& entry : kept) names.AddObject(entry.string, entry.object);
  if (sorted) names.SetSorted(true);
}

}  // namespace

TNewStringList* TSuperVirtualDirectory::GetFiles() { return new TNewStringList; }

// ---- One enumerator ----------------------------------------------------------------

void TVirtualDirectory::SetVirtualDirectoryEnumerator(TVirtualDirectoryEnumerator* enumerator) {
  ReplaceOwned(enumerator_, enumerator);
}

TNewStringList* TVirtualDirectory::GetFiles() {
  // Without an enumerator nothing is listed, even with a table set.
  if (enumerator_ == nullptr) return new TNewStringList;
  if (only_table_ != nullptr) {
    // With one table set, its answer is returned as is: no merging, and no check against the
    // manager's newest copies.
    TNewStringList* names = enumerator_->Enumerate(*only_table_, start_dir_, enumerate_sub_dir_);
    return names != nullptr ? names : new TNewStringList;
  }
  TNewMultiDat& multi_dat = MultiDat();
  // Each table's names in table order; sorted tables make the result
  // sorted. Merged once at the end: a table's names arrive sorted, and
  // inserting them one by one among another table's would move the tail.
  std::vector<TStringListEntry> merged;
  bool sorted = false;
  for (int i = 0; i < multi_dat.TableCount(); ++i) {
    // Each table's list is freed once its entries are copied.
    TObjectPtr<TNewStringList> names(
        enumerator_->Enumerate(*multi_dat.Table(i), start_dir_, enumerate_sub_dir_));
    if (names == nullptr) continue;
    // One sorted table is enough for the whole result to be sorted.
    sorted = sorted || names->Sorted();
    merged.insert(merged.end(), names->begin(), names->end());
  }
  // Unsorted, the names stay in table order and a name held by two tables appears twice.
  if (sorted) {
    TObjectPtr<TNewStringList> unique(SortedNameList(std::move(merged)));
    merged.assign(unique->begin(), unique->end());
  }
  // Names whose newest copy is a deletion, or that nothing serves, go.
  auto* result = new TNewStringList;
  result->SetSorted(sorted);
  for (const TStringListEntry& entry : merged) {
    // FileExistsByKind goes through FindNewest, so a name whose newest copy is a deletion marker
    // is dropped. Example: a file, neither QVL nor WAV, in archive 1 with an empty entry in later
    // archive 2 is dropped.
    if (multi_dat.FileExistsByKind(entry.string)) result->AddObject(entry.string, entry.object);
  }
  return result;
}

void TVirtualDirectory::DestroyContent() {
  FreeObjectUnlessHeld(enumerator_);
  enumerator_ = nullptr;
  inherited::DestroyContent();
}

// ---- Unions --------------------------------------------------------------------------

void TVirtualDirectoryUnion::SetList(TNewList* list) {
  // Freeing the old list also gives up its members unless a load holds them; the guard makes
  // re-setting the same list harmless.
  if (list != list_) TNewList::FreeAllUnlessHeld(list_);
  list_ = list;
}

void TVirtualDirectoryUnion::AddMember(TSuperVirtualDirectory* member) {
  if (list_ == nullptr) list_ = new TNewList;
  list_->Add(member);
}

template <class Visit>
void TVirtualDirectoryUnion::ForEachMemberList(Visit visit) {
  if (list_ == nullptr) return;
  for (int i = 0; i < list_->Count(); ++i) {
    TSuperXanObject* member = list_->Object(i);
    // Null entries and objects that are not virtual directories are skipped.
    if (member == nullptr || !member->Is<TSuperVirtualDirectory>()) continue;
    // Each member's list is freed once visited; members are evaluated afresh at every call.
    TObjectPtr<TNewStringList> names(static_cast<TSuperVirtualDirectory*>(member)->GetFiles());
    if (names != nullptr) visit(*names);
  }
}

TNewStringList* TVirtualDirectoryUnion::GetFiles() {
  std::vector<TStringListEntry> merged;
  ForEachMemberList(
      [&merged](const TNewStringList& names) { merged.insert(merged.end(), names.begin(), names.end()); });
  // All members' names go through SortedNameList in one pass, whatever order each member gave them
  // in.
  return SortedNameList(std::move(merged));
}

void TVirtualDirectoryUnion::DestroyContent() {
  TNewList::FreeAllUnlessHeld(list_);
  list_ = nullptr;
  inherited::DestroyContent();
}

TNewStringList* TVirtualDirectoryUnion_NoSort::GetFiles() {
  auto* result = new TNewStringList;
  std::unordered_set<std::string> taken;
  ForEachMemberList([&](const TNewStringList& names) {
    for (const TStringListEntry& entry : names) {
      // The first spelling met wins: "A.QVL" from the first member keeps out "a.qvl" from the
      // second.
      if (taken.insert(Key(entry.string)).second) result->AddObject(entry.string, entry.object);
    }
  });
  return result;
}

// ---- Exclusions ----------------------------------------------------------------------

void TVirtualDirectoryWithExclude::SetVirtualDirectory(TSuperVirtualDirectory* directory) {
  ReplaceOwned(directory_, directory);
}

void TVirtualDirectoryWithExclude::SetVirtualDirectoryExclude(TSuperVirtualDirectory* directory) {
  ReplaceOwned(exclude_, directory);
}

TNewStringList* TVirtualDirectoryWithExclude::GetFiles() {
  TNewStringList* names = GetFilesOf(directory_);
  // Without a base directory the answer is empty; the inherited enumerator settings play no part
  // here.
  if (names == nullptr) return new TNewStringList;
  // The exclusion is recomputed at every call; with no exclude directory set, nothing is removed.
  RemoveNames(*names, GetFilesOf(exclude_));
  return names;
}

void TVirtualDirectoryWithExclude::DestroyContent() {
  FreeObjectUnlessHeld(directory_);
  FreeObjectUnlessHeld(exclude_);
  directory_ = nullptr;
  exclude_ = nullptr;
  inherited::DestroyContent();
}

void TVirtualDirectoryWithExcludeList::SetVirtualDirectory(TSuperVirtualDirectory* directory) {
  ReplaceOwned(directory_, directory);
}

void TVirtualDirectoryWithExcludeList::SetVirtualDirectoryExcludeList(TNewList* list) {
  if (list != exclude_list_) TNewList::FreeAllUnlessHeld(exclude_list_);
  exclude_list_ = list;
}

void TVirtualDirectoryWithExcludeList::AddExclude(TSuperVirtualDirectory* directory) {
  if (exclude_list_ == nullptr) exclude_list_ = new TNewList;
  exclude_list_->Add(directory);
}

TNewStringList* TVirtualDirectoryWithExcludeList::GetFiles() {
  TNewStringList* names = GetFilesOf(directory_);
  if (names == nullptr) return new TNewStringList;
  // The null test is repeated on each pass, so a null list means no exclusions.
  for (int i = 0; exclude_list_ != nullptr && i < exclude_list_->Count(); ++i) {
    TSuperXanObject* exclude = exclude_list_->Object(i);
    if (exclude != nullptr && exclude->Is<TSuperVirtualDirectory>()) {
      // Each exclusion is applied to what the previous ones left; entries that are not directories
      // are skipped.
      RemoveNames(*names, static_cast<TSuperVirtualDirectory*>(exclude)->GetFiles());
    }
  }
  return names;
}

void TVirtualDirectoryWithExcludeList::DestroyContent() {
  FreeObjectUnlessHeld(directory_);
  directory_ = nullptr;
  // The exclusion list goes with its members, unless a load holds them.
  TNewList::FreeAllUnlessHeld(exclude_list_);
  exclude_list_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan

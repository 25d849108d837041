// Virtual directories: stored descriptions of a set of data files ("every
// QVL file under Data\Cartes except those of that other set"), evaluated on
// demand against every file table of the multi-archive manager or against
// one. GetFiles answers a new string list of full names that the caller
// owns. Sub-objects set through the setters are owned and given up with
// the directory, unless a load holds them (it gives them up itself).
#pragma once

#include <string>
#include <string_view>

#include "archive/data_fat_component.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/xan_object.h"
#include "vfs/virtual_directory_enumerator.h"

namespace xan {

class TSuperVirtualDirectory : public TSuperXanObject {
  XAN_CLASS(TSuperVirtualDirectory, TSuperXanObject)

 public:
  // A new list owned by the caller; the base lists nothing.
  virtual TNewStringList* GetFiles();
};

// One enumerator over one table, or over every table of the multi-archive
// manager (names of all tables merged; a name whose newest copy is a
// deletion, or that no table can serve, is dropped).
class TVirtualDirectory : public TSuperVirtualDirectory {
  XAN_CLASS(TVirtualDirectory, TSuperVirtualDirectory)
  XAN_PUBLISHED(TVirtualDirectory) {
    return {XanProp<&TVirtualDirectory::only_table_>("OnlyDataFatComponent"),
            XanProp<&TVirtualDirectory::start_dir_>("StartDir"),
            XanProp<&TVirtualDirectory::enumerate_sub_dir_>("EnumerateSubDir"),
            XanProp<&TVirtualDirectory::enumerator_>("VirtualDirectoryEnumerator")};
  }

 public:
  // Not owned: a table outlives the directories that name it.
  TSuperDataFatComponent* OnlyDataFatComponent() const { return only_table_; }
  void SetOnlyDataFatComponent(TSuperDataFatComponent* table) { only_table_ = table; }
  const std::string& StartDir() const { return start_dir_; }
  void SetStartDir(std::string_view folder) { start_dir_ = std::string(folder); }
  bool EnumerateSubDir() const { return enumerate_sub_dir_; }
  void SetEnumerateSubDir(bool on) { enumerate_sub_dir_ = on; }
  TVirtualDirectoryEnumerator* VirtualDirectoryEnumerator() const { return enumerator_; }
  // Takes the enumerator.
  void SetVirtualDirectoryEnumerator(TVirtualDirectoryEnumerator* enumerator);

  TNewStringList* GetFiles() override;
  void DestroyContent() override;

 private:
  TSuperDataFatComponent* only_table_ = nullptr;
  std::string start_dir_;
  bool enumerate_sub_dir_ = false;
  TVirtualDirectoryEnumerator* enumerator_ = nullptr;
};

// The names of every member, sorted, each once.
class TVirtualDirectoryUnion : public TSuperVirtualDirectory {
  XAN_CLASS(TVirtualDirectoryUnion, TSuperVirtualDirectory)
  XAN_PUBLISHED(TVirtualDirectoryUnion) { return {XanProp<&TVirtualDirectoryUnion::list_>("List")}; }

 public:
  // The member directories, or null.
  TNewList* List() const { return list_; }
  // Takes the list and its members.
  void SetList(TNewList* list);
  // Appends a member, making the list when there is none; takes the member.
  void AddMember(TSuperVirtualDirectory* member);

  TNewStringList* GetFiles() override;
  void DestroyContent() override;

 protected:
  // Each member's names in turn.
  template <class Visit>
  void ForEachMemberList(Visit visit);

 private:
  TNewList* list_ = nullptr;
};

// The members' names in member order, each name once, where it first came.
class TVirtualDirectoryUnion_NoSort : public TVirtualDirectoryUnion {
  XAN_CLASS(TVirtualDirectoryUnion_NoSort, TVirtualDirectoryUnion)

 public:
  TNewStringList* GetFiles() override;
};

// The names of VirtualDirectory less those of VirtualDirectoryExclude.
class TVirtualDirectoryWithExclude : public TVirtualDirectory {
  XAN_CLASS(TVirtualDirectoryWithExclude, TVirtualDirectory)
  XAN_PUBLISHED(TVirtualDirectoryWithExclude) {
    return {XanProp<&TVirtualDirectoryWithExclude::directory_>("VirtualDirectory"),
            XanProp<&TVirtualDirectoryWithExclude::exclude_>("VirtualDirectoryExclude")};
  }

 public:
  TSuperVirtualDirectory* VirtualDirectory() const { return directory_; }
  // Each setter takes its directory.
  void SetVirtualDirectory(TSuperVirtualDirectory* directory);
  TSuperVirtualDirectory* VirtualDirectoryExclude() const { return exclude_; }
  void SetVirtualDirectoryExclude(TSuperVirtualDirectory* directory);

  TNewStringList* GetFiles() override;
  void DestroyContent() override;

 private:
  TSuperVirtualDirectory* directory_ = nullptr;
  TSuperVirtualDirectory* exclude_ = nullptr;
};

// The names of VirtualDirectory less those of each directory of the list.
class TVirtualDirectoryWithExcludeList : public TVirtualDirectory {
  XAN_CLASS(TVirtualDirectoryWithExcludeList, TVirtualDirectory)
  XAN_PUBLISHED(TVirtualDirectoryWithExcludeList) {
    return {XanProp<&TVirtualDirectoryWithExcludeList::directory_>("VirtualDirectory"),
            XanProp<&TVirtualDirectoryWithExcludeList::exclude_list_>("VirtualDirectoryExcludeList")};
  }

 public:
  TSuperVirtualDirectory* VirtualDirectory() const { return directory_; }
  // Each setter takes what it is given.
  void SetVirtualDirectory(TSuperVirtualDirectory* directory);
  TNewList* VirtualDirectoryExcludeList() const { return exclude_list_; }
  void SetVirtualDirectoryExcludeList(TNewList* list);
  void AddExclude(TSuperVirtualDirectory* directory);

  TNewStringList* GetFiles() override;
  void DestroyContent() override;

 private:
  TSuperVirtualDirectory* directory_ = nullptr;
  TNewList* exclude_list_ = nullptr;
};

}  // namespace xan

// Enumerators: which files of one file table belong to a virtual directory
// (virtual_directory.h). Each is a stored object whose published properties
// say what it keeps; Enumerate answers a new string list of full names,
// relative to the table's root, that the caller owns.
//
// The filtering enumerators (regular expression, extension, extension list,
// QVL files) list through the table's filtered listing and answer a sorted
// list without duplicates; on a folder on disk they do not enter the
// folders their class excludes ("CVS"; the QVL-files enumerator also
// "ZZGEN", "BAK", "BAK2" to "BAK5"). Without the recursive flag only the
// files directly in the start folder are kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/new_string_list.h"
#include "core/xan_object.h"

namespace xan {

class TSuperDataFatComponent;
struct TFileSearchRecord;

// A new sorted list of the names (locale-aware, letter case ignored), each
// once with the object of its first occurrence, as adding them one by one
// to a sorted list would give, without moving the list's tail per name.
TNewStringList* SortedNameList(std::vector<TStringListEntry> entries);

class TVirtualDirectoryEnumerator : public TSuperXanObject {
  XAN_CLASS(TVirtualDirectoryEnumerator, TSuperXanObject)

 public:
  // A new list owned by the caller; the base keeps nothing (null).
  virtual TNewStringList* Enumerate(TSuperDataFatComponent& table, std::string_view start_folder,
                                    bool recursive);

 protected:
  // What the filtering enumerators share: the listing and the folder rule.
  TNewStringList* EnumerateFiltered(TSuperDataFatComponent& table, std::string_view start_folder,
                                    bool recursive);
  // Whether a file of the table is listed; `recorded_name` may be set to
  // the name to list instead of the file's own (a full name).
  virtual bool AcceptsFile(const TFileSearchRecord& /*record*/, std::string_view /*folder*/,
                           bool /*in_archive*/, std::string& /*recorded_name*/) const {
    return false;
  }
  // Whether a walk on disk enters the sub-folder of that name.
  virtual bool EntersFolder(std::string_view folder_name) const;

 private:
  friend struct TEnumeration;
};

// Files whose upper-cased full name matches a wildcard pattern. All these
// enumerators share one compiled expression, loaded before each listing.
class TVirtualDirectoryEnumerator_RegEx : public TVirtualDirectoryEnumerator {
  XAN_CLASS(TVirtualDirectoryEnumerator_RegEx, TVirtualDirectoryEnumerator)
  XAN_PUBLISHED(TVirtualDirectoryEnumerator_RegEx) {
    return {XanProp<&TVirtualDirectoryEnumerator_RegEx::Regex, &TVirtualDirectoryEnumerator_RegEx::SetRegex>(
        "Regex")};
  }

 public:
  const std::string& Regex() const { return regex_; }
  // Stores the wildcard text and prepares the expression: WildcardToRegex
  // of it, then "$" unless it ends with "*" or "?" (so a pattern ending in
  // a fixed extension only matches names that end with it).
  void SetRegex(std::string text);
  const std::string& CompiledPattern() const { return compiled_; }

  TNewStringList* Enumerate(TSuperDataFatComponent& table, std::string_view start_folder,
                            bool recursive) override;

 protected:
  bool AcceptsFile(const TFileSearchRecord& record, std::string_view folder, bool in_archive,
                   std::string& recorded_name) const override;

 private:
  std::string regex_;
  std::string compiled_;
};

// Files (not folders) of one extension, without the dot, any letter case.
class TVirtualDirectoryEnumerator_Extension : public TVirtualDirectoryEnumerator {
  XAN_CLASS(TVirtualDirectoryEnumerator_Extension, TVirtualDirectoryEnumerator)
  XAN_PUBLISHED(TVirtualDirectoryEnumerator_Extension) {
    return {XanProp<&TVirtualDirectoryEnumerator_Extension::extension_>("Extension")};
  }

 public:
  const std::string& Extension() const { return extension_; }
  void SetExtension(std::string_view extension) { extension_ = std::string(extension); }

  TNewStringList* Enumerate(TSuperDataFatComponent& table, std::string_view start_folder,
                            bool recursive) override {
    return EnumerateFiltered(table, start_folder, recursive);
  }

 protected:
  bool AcceptsFile(const TFileSearchRecord& record, std::string_view folder, bool in_archive,
                   std::string& recorded_name) const override;

 private:
  std::string extension_;
};

// Files whose extension is one of a list.
class TVirtualDirectoryEnumerator_ExtensionList : public TVirtualDirectoryEnumerator {
  XAN_CLASS(TVirtualDirectoryEnumerator_ExtensionList, TVirtualDirectoryEnumerator)
  XAN_PUBLISHED(TVirtualDirectoryEnumerator_ExtensionList) {
    return {XanProp<&TVirtualDirectoryEnumerator_ExtensionList::extension_list_>("ExtensionList")};
  }

 public:
  // The list (not owned when loaded: the load gives it up), or null.
  TNewStringList* ExtensionList() const { return extension_list_; }
  // Takes the list.
  void SetExtensionList(TNewStringList* list);

  TNewStringList* Enumerate(TSuperDataFatComponent& table, std::string_view start_folder,
                            bool recursive) override {
    return EnumerateFiltered(table, start_folder, recursive);
  }
  void DestroyContent() override;

 protected:
  bool AcceptsFile(const TFileSearchRecord& record, std::string_view folder, bool in_archive,
                   std::string& recorded_name) const override;

 private:
  TNewStringList* extension_list_ = nullptr;
};

// Text data files. On disk: ".qvl" and ".qvlNoZZGEN" sources. In an
// archive: their generated twins, listed under their sources' names: an
// entry DATA\X\ZZGEN\A.QVLBIN is DATA\X\A.QVL, an entry ...\A.AQVLBIN is
// ...\A.QVLNoZZgen; an entry under two ZZGEN folders is not listed.
class TVirtualDirectoryEnumerator_QVLFiles : public TVirtualDirectoryEnumerator {
  XAN_CLASS(TVirtualDirectoryEnumerator_QVLFiles, TVirtualDirectoryEnumerator)
  XAN_PUBLISHED(TVirtualDirectoryEnumerator_QVLFiles) {
    return {
        XanProp<&TVirtualDirectoryEnumerator_QVLFiles::do_not_keep_qvl_>("DoNotKeep_QVL"),
        XanProp<&TVirtualDirectoryEnumerator_QVLFiles::do_not_keep_qvl_no_zzgen_>("DoNotKeep_QVLNoZZgen")};
  }

 public:
  bool DoNotKeep_QVL() const { return do_not_keep_qvl_; }
  void SetDoNotKeep_QVL(bool on) { do_not_keep_qvl_ = on; }
  bool DoNotKeep_QVLNoZZgen() const { return do_not_keep_qvl_no_zzgen_; }
  void SetDoNotKeep_QVLNoZZgen(bool on) { do_not_keep_qvl_no_zzgen_ = on; }

  TNewStringList* Enumerate(TSuperDataFatComponent& table, std::string_view start_folder,
                            bool recursive) override {
    return EnumerateFiltered(table, start_folder, recursive);
  }

 protected:
  bool AcceptsFile(const TFileSearchRecord& record, std::string_view folder, bool in_archive,
                   std::string& recorded_name) const override;
  bool EntersFolder(std::string_view folder_name) const override;

 private:
  bool do_not_keep_qvl_ = false;
  bool do_not_keep_qvl_no_zzgen_ = false;
};

// Not a filter: each name of FileList after the start folder (a trailing
// "\" added), in FileList order, unsorted, whatever the table holds.
class TVirtualDirectoryEnumerator_FileList : public TVirtualDirectoryEnumerator {
  XAN_CLASS(TVirtualDirectoryEnumerator_FileList, TVirtualDirectoryEnumerator)
  XAN_PUBLISHED(TVirtualDirectoryEnumerator_FileList) {
    return {XanProp<&TVirtualDirectoryEnumerator_FileList::file_list_>("FileList")};
  }

 public:
  TNewStringList* FileList() const { return file_list_; }
  // Takes the list.
  void SetFileList(TNewStringList* list);

  TNewStringList* Enumerate(TSuperDataFatComponent& table, std::string_view start_folder,
                            bool recursive) override;
  void DestroyContent() override;

 private:
  TNewStringList* file_list_ = nullptr;
};

}  // namespace xan

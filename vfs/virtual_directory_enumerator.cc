// Enumerators of one file table: the filtered listings and their filters.
#include "vfs/virtual_directory_enumerator.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "archive/data_fat_component.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TVirtualDirectoryEnumerator)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryEnumerator_RegEx)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryEnumerator_Extension)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryEnumerator_ExtensionList)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryEnumerator_QVLFiles)
XAN_IMPLEMENT_CLASS(TVirtualDirectoryEnumerator_FileList)

namespace {

// Turns every "/" into "\" so that names from disk and from an archive compare in one form;
// "DATA/X/a.qvl" becomes "DATA\X\a.qvl".
std::string WithBackslashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string WithTrailingSeparator(std::string_view folder) {
  std::string out = WithBackslashes(folder);
  // An empty folder stays empty, so the root is the empty string that Filter compares with for
  // files at the root; "DATA" becomes "DATA\", and "DATA\" is left as it is.
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

// The extension without its dot ("" when none).
std::string_view ExtensionOf(std::string_view file_name) {
  // rfind takes the last dot, so "a.b.QVL" gives "QVL" and "A." gives an empty extension.
  const size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
}

// The one expression every RegEx enumerator matches with, recompiled only
// when another pattern is loaded.
struct TSharedExpression {
  std::string pattern;
  std::regex expression;
  bool loaded = false;

  void Load(const std::string& wanted) {
    // The check on loaded keeps the first call from reusing a default expression when the wanted
    // pattern equals the still-empty stored one.
    if (loaded && wanted == pattern) return;
    try {
      expression = std::regex(wanted, std::regex::ECMAScript | std::regex::optimize);
    } catch (const std::regex_error&) {
      // Clearing loaded makes the next Load recompile even for the old pattern text, because
      // pattern is not cleared here.
      loaded = false;
      throw ECallerError("Expression r\xE9guli\xE8re invalide : " + wanted);  // Expression régulière invalide
    }
    pattern = wanted;
    loaded = true;
  }
};

TSharedExpression& SharedExpression() {
  // A function-local static, built on first use and shared by every RegEx enumerator; AcceptsFile
  // reads whatever was loaded last, so two RegEx listings must not overlap.
  static TSharedExpression shared;
  return shared;
}

}  // namespace

// What one filtered listing passes to the table's filter.
struct TEnumeration {
  const TVirtualDirectoryEnumerator* enumerator;
  std::string start_folder;  // with a trailing "\", or empty for the root
  std::string disk_root;     // the table's root when it walks a folder on disk
  bool recursive;
  bool in_archive;

  // The folder of a name relative to the table's root, with "\".
  std::string RelativeFolder(std::string_view folder) const {
    std::string relative = WithBackslashes(folder);
    // Strips the disk root, letter case ignored; root "C:\Data\" and folder "C:\Data\X\" give
    // "X\". In an archive disk_root is empty, so the folder is kept as given.
    if (!disk_root.empty() && relative.size() >= disk_root.size() &&
        CompareTextCaseless(std::string_view(relative).substr(0, disk_root.size()), disk_root) == 0) {
      relative.erase(0, disk_root.size());
    }
    return relative;
  }

  static bool Filter(bool is_file, const TFileSearchRecord& record, std::string_view folder, void* user_value,
                     std::string& recorded_name) {
    const auto& self = *static_cast<const TEnumeration*>(user_value);
    // Folders are never listed; one is only entered, and only when the listing is recursive and
    // the enumerator's EntersFolder accepts its name.
    if (!is_file) return self.recursive && self.enumerator->EntersFolder(record.name);
    if (!self.enumerator->AcceptsFile(record, self.RelativeFolder(folder), self.in_archive, recorded_name)) {
      return false;
    }
    if (self.recursive) return true;
    // Only what lies directly in the start folder (under the listed name).
    const std::string listed =
        recorded_name.empty() ? self.RelativeFolder(folder) + record.name : WithBackslashes(recorded_name);
    // The folder of the listed name, with "\" added, must equal the start folder. A twin found at
    // "DATA\X\ZZGEN\A.QVLBIN" and recorded as "DATA\X\A.QVL" passes for the start folder
    // "DATA\X\", because the recorded name is checked rather than the entry's path. A file at the
    // root has an empty folder and matches an empty start folder.
    return SameTextCaseless(FolderPart(listed) + (FolderPart(listed).empty() ? "" : "\\"), self.start_folder);
  }
};

TNewStringList* SortedNameList(std::vector<TStringListEntry> entries) {
  // A stable sort keeps equal names in arrival order, so the entry kept for a group of equal names
  // is its first occurrence.
  std::stable_sort(entries.begin(), entries.end(), [](const TStringListEntry& a, const TStringListEntry& b) {
    return CompareTextCaseless(a.string, b.string) < 0;
  });
  auto* sorted = new TNewStringList;
  sorted->SetSorted(true);
  for (size_t i = 0; i < entries.size(); ++i) {
    // After the sort, names that differ only in letter case sit next to each other, so comparing
    // with the previous entry is enough to drop them.
    if (i > 0 && CompareTextCaseless(entries[i - 1].string, entries[i].string) == 0) continue;
    sorted->AddObject(entries[i].string, entries[i].object);
  }
  return sorted;
}

// ---- Base --------------------------------------------------------------------------

TNewStringList* TVirtualDirectoryEnumerator::Enumerate(TSuperDataFatComponent&, std::string_view, bool) {
  return nullptr;
}

bool TVirtualDirectoryEnumerator::EntersFolder(std::string_view folder_name) const {
  // The base skips only folders named "CVS", in any letter case.
  return !SameTextCaseless(folder_name, "CVS");
}

TNewStringList* TVirtualDirectoryEnumerator::EnumerateFiltered(TSuperDataFatComponent& table,
                                                               std::string_view start_folder,
                                                               bool recursive) {
  // The start folder is normalized once here, so that Filter compares with the same form;
  // in_archive tells AcceptsFile which kind of names it gets.
  TEnumeration enumeration{this, WithTrailingSeparator(start_folder), {}, recursive, table.IsArchive()};
  // Only a walk on disk needs the root stripped; archive entries are already relative to it.
  if (!enumeration.in_archive) enumeration.disk_root = WithTrailingSeparator(table.GetRootPath());
  TObjectPtr<TNewStringList> found(new TNewStringList);
  // Filter gets &enumeration back through user_value, which stays valid because the local outlives
  // this call.
  table.ListFilesFiltered(enumeration.start_folder, *found, &enumeration, &TEnumeration::Filter);
  // The entries are copied out, so the returned list is a separate object from found.
  return SortedNameList(std::vector<TStringListEntry>(found->begin(), found->end()));
}

// ---- RegEx -------------------------------------------------------------------------

void TVirtualDirectoryEnumerator_RegEx::SetRegex(std::string text) {
  regex_ = std::move(text);
  compiled_ = WildcardToRegex(regex_);
  // "*.QVL" gets "$", so "A.QVL.BAK" is rejected; "DATA\*" ends in "*" and stays open. An empty
  // text also gets "$".
  if (regex_.empty() || (regex_.back() != '*' && regex_.back() != '?')) compiled_ += '$';
}

TNewStringList* TVirtualDirectoryEnumerator_RegEx::Enumerate(TSuperDataFatComponent& table,
                                                             std::string_view start_folder, bool recursive) {
  // AcceptsFile reads the shared expression and never compiled_, so the load must come first; an
  // invalid pattern throws ECallerError here, before anything is listed.
  SharedExpression().Load(compiled_);
  return EnumerateFiltered(table, start_folder, recursive);
}

bool TVirtualDirectoryEnumerator_RegEx::AcceptsFile(const TFileSearchRecord& record, std::string_view folder,
                                                    bool, std::string&) const {
  std::string full_name(folder);
  if (!full_name.empty() && full_name.back() != '\\') full_name += '\\';
  full_name += record.name;
  // The name is upper-cased as CP1252 text, so a lower-case pattern letter never matches.
  // regex_search matches any substring, so only the anchors the pattern carries bound the match.
  return std::regex_search(UpperCp1252(full_name), SharedExpression().expression);
}

// ---- Extensions ----------------------------------------------------------------------

bool TVirtualDirectoryEnumerator_Extension::AcceptsFile(const TFileSearchRecord& record, std::string_view,
                                                        bool, std::string&) const {
  // A name without a dot has an empty extension, which matches only an empty extension_.
  return SameTextCaseless(ExtensionOf(record.name), extension_);
}

void TVirtualDirectoryEnumerator_ExtensionList::SetExtensionList(TNewStringList* list) {
  // Setting the list it already holds keeps that list instead of freeing it and storing a dangling
  // pointer.
  if (list != extension_list_) FreeObjectUnlessHeld(extension_list_);
  extension_list_ = list;
}

bool TVirtualDirectoryEnumerator_ExtensionList::AcceptsFile(const TFileSearchRecord& record, std::string_view,
                                                            bool, std::string&) const {
  // Without a list no file is accepted, so the listing is empty.
  if (extension_list_ == nullptr) return false;
  const std::string_view extension = ExtensionOf(record.name);
  return std::any_of(
      extension_list_->begin(), extension_list_->end(),
      [extension](const TStringListEntry& entry) { return SameTextCaseless(entry.string, extension); });
}

void TVirtualDirectoryEnumerator_ExtensionList::DestroyContent() {
  // The pointer is cleared after the free, so later calls see no list.
  FreeObjectUnlessHeld(extension_list_);
  extension_list_ = nullptr;
  inherited::DestroyContent();
}

// ---- QVL files -----------------------------------------------------------------------

bool TVirtualDirectoryEnumerator_QVLFiles::AcceptsFile(const TFileSearchRecord& record,
                                                       std::string_view folder, bool in_archive,
                                                       std::string& recorded_name) const {
  const std::string_view extension = ExtensionOf(record.name);
  // On disk the sources themselves are kept, each kind unless its DoNotKeep flag is set.
  if (!in_archive) {
    return (SameTextCaseless(extension, "QVL") && !do_not_keep_qvl_) ||
           (SameTextCaseless(extension, "QVLNOZZGEN") && !do_not_keep_qvl_no_zzgen_);
  }
  const bool twin = SameTextCaseless(extension, "QVLBIN");
  const bool twin_no_zzgen = SameTextCaseless(extension, "AQVLBIN");
  if (!twin && !twin_no_zzgen) return false;
  // A twin under two or more generated folders is dropped.
  if (!HasAtMostOneGeneratedFolder(folder)) return false;
  if ((twin && do_not_keep_qvl_) || (twin_no_zzgen && do_not_keep_qvl_no_zzgen_)) return false;
  // The extension and its dot are cut off: for "A.QVLBIN", 8 - 6 - 1 = 1, which gives "A".
  const std::string_view base =
      std::string_view(record.name).substr(0, record.name.size() - extension.size() - 1);
  // The folder "DATA\X\ZZGEN" has the parent "DATA\X\", and appending "A" and ".QVL" gives
  // "DATA\X\A.QVL".
  recorded_name = ParentFolder(folder);
  recorded_name.append(base).append(twin ? ".QVL" : ".QVLNoZZgen");
  return true;
}

bool TVirtualDirectoryEnumerator_QVLFiles::EntersFolder(std::string_view folder_name) const {
  // ZZGEN is skipped as well, so generated files on disk never reach AcceptsFile.
  static constexpr const char* kSkipped[] = {"CVS", "ZZGEN", "BAK", "BAK2", "BAK3", "BAK4", "BAK5"};
  return std::none_of(std::begin(kSkipped), std::end(kSkipped),
                      [folder_name](const char* skipped) { return SameTextCaseless(folder_name, skipped); });
}

// ---- File list -----------------------------------------------------------------------

void TVirtualDirectoryEnumerator_FileList::SetFileList(TNewStringList* list) {
  if (list != file_list_) FreeObjectUnlessHeld(file_list_);
  file_list_ = list;
}

TNewStringList* TVirtualDirectoryEnumerator_FileList::Enumerate(TSuperDataFatComponent&,
                                                                std::string_view start_folder, bool) {
  auto* names = new TNewStringList;
  // Without a list the caller still gets a new, empty list, never null.
  if (file_list_ == nullptr) return names;
  const std::string folder = WithTrailingSeparator(start_folder);
  // The table and the recursive flag are not consulted; names keep their order and duplicates.
  for (const TStringListEntry& entry : *file_list_) names->Add(folder + entry.string);
  return names;
}

void TVirtualDirectoryEnumerator_FileList::DestroyContent() {
  // The pointer is cleared after the free, so later calls see no list.
  FreeObjectUnlessHeld(file_list_);
  file_list_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan

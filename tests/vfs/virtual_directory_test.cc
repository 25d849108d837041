/*
 * Tests virtual directories and the enumerators that supply them. An enumerator decides which
 * names one table contributes under a start folder, and a virtual directory lists names from the
 * tables mounted in the process-wide multi-archive manager. SetUp empties that manager and keeps
 * its tables, the tests mount only their own archives and disk folder, and TearDown puts the
 * original tables back. Enumerators are checked on one table through Enumerate. Directories pair
 * an enumerator with a start folder, a recursion switch and an optional single table, and unions
 * and exclusions then combine directories.
 */
#include "vfs/virtual_directory.h"

#include <gtest/gtest.h>

#include "core/file_utils.h"
#include "core/new_string_list.h"
#include "tests/vfs/vfs_test_support.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/new_multi_dat.h"
#include "vfs/virtual_directory_enumerator.h"

namespace xan::testing {
namespace {

constexpr int32_t kAge = static_cast<int32_t>(DosAge(2004, 3, 1));

// Takes ownership of the returned list before the null check, so it is released on every path;
// null gives an empty vector.
std::vector<std::string> Strings(TNewStringList* list) {
  TObjectPtr<TNewStringList> owned(list);
  std::vector<std::string> strings;
  if (list == nullptr) return strings;
  for (const TStringListEntry& entry : *list) strings.push_back(entry.string);
  return strings;
}

// Returns a new list that the tests hand straight to a setter and never free themselves.
TNewStringList* ListOf(std::initializer_list<const char*> strings) {
  auto* list = new TNewStringList;
  for (const char* string : strings) list->Add(string);
  return list;
}

// The process-wide multi-archive manager holding only the test's tables.
class VirtualDirectoryTest : public VfsTest {
 protected:
  // Tables are taken from the front one by one, so saved_ keeps the manager's original order.
  void SetUp() override {
    VfsTest::SetUp();
    TNewMultiDat& multi_dat = MultiDat();
    while (multi_dat.TableCount() > 0) {
      saved_.push_back(multi_dat.Table(0));
      multi_dat.RemoveTable(multi_dat.Table(0));
    }
  }
  // Runs before the fixture's members are destroyed, so the manager stops referring to the test's
  // archives and disk table before they go away.
  void TearDown() override {
    TNewMultiDat& multi_dat = MultiDat();
    while (multi_dat.TableCount() > 0) multi_dat.RemoveTable(multi_dat.Table(0));
    for (TSuperDataFatComponent* table : saved_) multi_dat.AddTable(table);
  }

  // archives_ keeps each archive alive for as long as its table is mounted.
  TDataFatComponent* Mount(TObjectPtr<TDataBigFile> archive) {
    archives_.push_back(std::move(archive));
    MultiDat().AddTable(archives_.back()->GetFatComponent());
    return archives_.back()->GetFatComponent();
  }
  TDataFatComponent_RealDisk* MountDisk() {
    // The disk table's root is dir_/root; calling this again replaces the previous disk table held
    // by disk_.
    disk_.reset(new TDataFatComponent_RealDisk(dir_.File("root")));
    MultiDat().AddTable(disk_.get());
    return disk_.get();
  }
  void WriteRootFile(const std::string& name) {
    // Root files get the fixed age kAge, so deletion entries at kAge + 1 are newer than them.
    WriteDiskFile("root/" + name, "x", static_cast<uint32_t>(kAge));
  }

  // A null `only` means every mounted table is consulted.
  static TVirtualDirectory* Directory(TVirtualDirectoryEnumerator* enumerator, std::string_view start,
                                      bool recursive = true, TSuperDataFatComponent* only = nullptr) {
    auto* directory = new TVirtualDirectory;
    directory->SetVirtualDirectoryEnumerator(enumerator);
    directory->SetStartDir(start);
    directory->SetEnumerateSubDir(recursive);
    directory->SetOnlyDataFatComponent(only);
    return directory;
  }
  static TVirtualDirectoryEnumerator_RegEx* RegEx(std::string text) {
    auto* enumerator = new TVirtualDirectoryEnumerator_RegEx;
    enumerator->SetRegex(std::move(text));
    return enumerator;
  }

  std::vector<TSuperDataFatComponent*> saved_;
  std::vector<TObjectPtr<TDataBigFile>> archives_;
  TObjectPtr<TDataFatComponent_RealDisk> disk_;
};

TEST_F(VirtualDirectoryTest, QVLFilesInAnArchiveAreTheirTwinsUnderTheSourceNames) {
  // Names come back as the source names of ZZGEN binaries. "X\ZZGEN\A.QVLBIN" lists as "X\A.QVL",
  // and ".AQVLBIN" lists as ".QVLNoZZgen". A nested ZZGEN\ZZGEN binary, a .TGA and the stored
  // E.QVL itself are not listed.
  TDataFatComponent* table = Mount(MakeArchive("twins.dat", {{"DATA\\X\\ZZGEN\\A.QVLBIN", "a", kAge},
                                                             {"DATA\\X\\ZZGEN\\B.AQVLBIN", "b", kAge},
                                                             {"DATA\\X\\ZZGEN\\ZZGEN\\C.QVLBIN", "c", kAge},
                                                             {"DATA\\X\\ZZGEN\\D.TGA", "d", kAge},
                                                             {"DATA\\X\\E.QVL", "e", kAge},
                                                             {"DATA\\X\\Y\\ZZGEN\\F.QVLBIN", "f", kAge}}));
  struct TCase {
    const char* label;
    bool no_qvl;
    bool no_qvl_no_zzgen;
    bool recursive;
    std::vector<std::string> expected;
  };
  const TCase cases[] = {
      {"both kinds", false, false, true, {"DATA\\X\\A.QVL", "DATA\\X\\B.QVLNoZZgen", "DATA\\X\\Y\\F.QVL"}},
      {"DoNotKeep_QVL", true, false, true, {"DATA\\X\\B.QVLNoZZgen"}},
      {"DoNotKeep_QVLNoZZgen", false, true, true, {"DATA\\X\\A.QVL", "DATA\\X\\Y\\F.QVL"}},
      {"start folder only", false, false, false, {"DATA\\X\\A.QVL", "DATA\\X\\B.QVLNoZZgen"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.label);
    TObjectPtr<TVirtualDirectoryEnumerator_QVLFiles> enumerator(new TVirtualDirectoryEnumerator_QVLFiles);
    // Each switch drops one derived kind: .QVL names or .QVLNoZZgen names.
    enumerator->SetDoNotKeep_QVL(test.no_qvl);
    enumerator->SetDoNotKeep_QVLNoZZgen(test.no_qvl_no_zzgen);
    // Without recursion, Y\F.QVL from the subfolder's ZZGEN is left out.
    EXPECT_EQ(Strings(enumerator->Enumerate(*table, "DATA\\X", test.recursive)), test.expected);
  }
}

TEST_F(VirtualDirectoryTest, QVLFilesOnDiskSkipGeneratedBackupAndCVSFolders) {
  // On disk the names are listed as stored. Files under the zzGen, CVS and bak3 folders and
  // non-QVL files are expected to be skipped.
  for (const char* name : {"Data\\a.qvl", "Data\\b.QVLNOZZGEN", "Data\\c.txt", "Data\\zzGen\\d.qvl",
                           "Data\\CVS\\e.qvl", "Data\\bak3\\f.qvl", "Data\\Sub\\g.qvl"}) {
    WriteRootFile(name);
  }
  TDataFatComponent_RealDisk* table = MountDisk();
  TObjectPtr<TVirtualDirectoryEnumerator_QVLFiles> enumerator(new TVirtualDirectoryEnumerator_QVLFiles);
  EXPECT_EQ(Strings(enumerator->Enumerate(*table, "Data", true)),
            (std::vector<std::string>{"Data\\a.qvl", "Data\\b.QVLNOZZGEN", "Data\\Sub\\g.qvl"}));
  // A start folder with a trailing backslash gives the same names; without recursion Sub\g.qvl is
  // left out.
  EXPECT_EQ(Strings(enumerator->Enumerate(*table, "Data\\", false)),
            (std::vector<std::string>{"Data\\a.qvl", "Data\\b.QVLNOZZGEN"}));
}

TEST_F(VirtualDirectoryTest, RegExAppendsAnEndAnchorUnlessThePatternEndsWithAWildcard) {
  TDataFatComponent* table = Mount(MakeArchive(
      "names.dat",
      {{"DATA\\A.QVL", "1", kAge}, {"DATA\\A.QVLBIN", "2", kAge}, {"DATA\\SUB\\B.QVL", "3", kAge}}));
  struct TCase {
    const char* pattern;
    std::vector<std::string> expected;
  };
  // The cases show that matching ignores letter case, that "?" stands for one character, and that
  // the pattern needs no folder prefix to match names under DATA.
  const TCase cases[] = {
      // "*" spans folders.
      {"DATA\\*.QVL", {"DATA\\A.QVL", "DATA\\SUB\\B.QVL"}},
      {"data\\*.qvl*", {"DATA\\A.QVL", "DATA\\A.QVLBIN", "DATA\\SUB\\B.QVL"}},
      {"DATA\\?.QVL", {"DATA\\A.QVL"}},
      {"DATA\\?.QVL?", {"DATA\\A.QVLBIN"}},
      {"*.QVL", {"DATA\\A.QVL", "DATA\\SUB\\B.QVL"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.pattern);
    TObjectPtr<TVirtualDirectoryEnumerator_RegEx> enumerator(RegEx(test.pattern));
    // The compiled pattern must end in "$" exactly when the pattern's last character is neither
    // "*" nor "?"; so "DATA\?.QVL" rejects A.QVLBIN while "DATA\?.QVL?" accepts it.
    EXPECT_EQ(enumerator->CompiledPattern().back() == '$',
              std::string_view(test.pattern).back() != '*' && std::string_view(test.pattern).back() != '?');
    EXPECT_EQ(Strings(enumerator->Enumerate(*table, "DATA", true)), test.expected);
  }
}

TEST_F(VirtualDirectoryTest, ExtensionAndFileListEnumerators) {
  TDataFatComponent* table = Mount(MakeArchive("ext.dat", {{"DATA\\A.TGA", "1", kAge},
                                                           {"DATA\\B.tga", "2", kAge},
                                                           {"DATA\\C.WAV", "3", kAge},
                                                           {"DATA\\D", "4", kAge}}));
  TObjectPtr<TVirtualDirectoryEnumerator_Extension> extension(new TVirtualDirectoryEnumerator_Extension);
  // The extension is matched without regard to case; the stored "B.tga" lists as "DATA\B.TGA", and
  // "D", which has no extension, never matches.
  extension->SetExtension("tga");
  EXPECT_EQ(Strings(extension->Enumerate(*table, "DATA", true)),
            (std::vector<std::string>{"DATA\\A.TGA", "DATA\\B.TGA"}));

  TObjectPtr<TVirtualDirectoryEnumerator_ExtensionList> extensions(
      new TVirtualDirectoryEnumerator_ExtensionList);
  extensions->SetExtensionList(ListOf({"WAV", "TGA"}));
  // The results come out in name order, not in the order of the extension list.
  EXPECT_EQ(Strings(extensions->Enumerate(*table, "DATA", true)),
            (std::vector<std::string>{"DATA\\A.TGA", "DATA\\B.TGA", "DATA\\C.WAV"}));

  TObjectPtr<TVirtualDirectoryEnumerator_FileList> files(new TVirtualDirectoryEnumerator_FileList);
  files->SetFileList(ListOf({"z.qvl", "a.qvl"}));
  // The file list is joined to the start folder in list order without asking the table, so even
  // the absent folder "Anywhere" yields names.
  EXPECT_EQ(Strings(files->Enumerate(*table, "Anywhere", true)),
            (std::vector<std::string>{"Anywhere\\z.qvl", "Anywhere\\a.qvl"}));

  TObjectPtr<TVirtualDirectoryEnumerator> none(new TVirtualDirectoryEnumerator);
  // The base enumerator lists nothing and returns null.
  EXPECT_EQ(none->Enumerate(*table, "DATA", true), nullptr);
}

// A QVL file also exists through its twin (the file loaders answer this).
std::string TwinName(std::string_view name) {
  return FolderPart(name) + "\\ZZGEN\\" + FileNamePart(PathWithoutExtension(name)) + ".QVLBIN";
}

TEST_F(VirtualDirectoryTest, GetFilesMergesEveryTableAndDropsDeletedNames) {
  SetQVLAlternativeNameSource(&TwinName);
  WriteRootFile("Data\\disk.qvl");
  WriteRootFile("Data\\gone.qvl");
  MountDisk();
  // The base archive holds the twins of PACKED and OLD. The patch, one step newer, holds deletion
  // entries for OLD's binary and for DATA\GONE.QVL, which also hides the disk file Data\gone.qvl.
  Mount(MakeArchive("base.dat",
                    {{"DATA\\ZZGEN\\PACKED.QVLBIN", "p", kAge}, {"DATA\\ZZGEN\\OLD.QVLBIN", "o", kAge}}));
  Mount(MakeArchive("patch.dat", {{"DATA\\ZZGEN\\OLD.QVLBIN", "", kAge + 1, true},
                                  {"DATA\\GONE.QVL", "", kAge + 1, true}}));
  TObjectPtr<TVirtualDirectory> all(Directory(new TVirtualDirectoryEnumerator_QVLFiles, "Data"));
  // The merged, sorted listing keeps only the names that no newer deletion hides.
  EXPECT_EQ(Strings(all->GetFiles()), (std::vector<std::string>{"Data\\disk.qvl", "DATA\\PACKED.QVL"}));

  // Restricted to the base archive, the patch's deletions are not consulted, so OLD.QVL comes
  // back.
  TObjectPtr<TVirtualDirectory> one(Directory(new TVirtualDirectoryEnumerator_QVLFiles, "Data", true,
                                              archives_.front()->GetFatComponent()));
  EXPECT_EQ(Strings(one->GetFiles()), (std::vector<std::string>{"DATA\\OLD.QVL", "DATA\\PACKED.QVL"}));
  // The name source is process-wide and is cleared for later tests.
  SetQVLAlternativeNameSource(nullptr);
}

TEST_F(VirtualDirectoryTest, UnionsAndExclusions) {
  Mount(MakeArchive(
      "set.dat",
      {{"A\\1.TXT", "1", kAge}, {"A\\2.TXT", "2", kAge}, {"B\\1.TXT", "3", kAge}, {"B\\0.TXT", "4", kAge}}));
  auto make = [&](const char* folder) { return Directory(RegEx("*.TXT"), folder); };

  // Members are merged and sorted by name, and B listed twice yields its names once.
  TObjectPtr<TVirtualDirectoryUnion> sorted(new TVirtualDirectoryUnion);
  sorted->AddMember(make("B"));
  sorted->AddMember(make("A"));
  sorted->AddMember(make("B"));
  EXPECT_EQ(Strings(sorted->GetFiles()),
            (std::vector<std::string>{"A\\1.TXT", "A\\2.TXT", "B\\0.TXT", "B\\1.TXT"}));

  // The first member's order kept, later duplicates dropped.
  TObjectPtr<TVirtualDirectoryUnion_NoSort> unsorted(new TVirtualDirectoryUnion_NoSort);
  auto* files = new TVirtualDirectoryEnumerator_FileList;
  files->SetFileList(ListOf({"2.TXT", "1.TXT"}));
  unsorted->AddMember(Directory(files, "A"));
  unsorted->AddMember(make("A"));
  unsorted->AddMember(make("B"));
  // The union keeps the first member's order (2.TXT before 1.TXT), drops the A names that repeat,
  // and appends B's names in their listed order.
  EXPECT_EQ(Strings(unsorted->GetFiles()),
            (std::vector<std::string>{"A\\2.TXT", "A\\1.TXT", "B\\0.TXT", "B\\1.TXT"}));

  TObjectPtr<TVirtualDirectoryWithExclude> without(new TVirtualDirectoryWithExclude);
  auto* everything = new TVirtualDirectoryUnion;
  everything->AddMember(make("A"));
  everything->AddMember(make("B"));
  without->SetVirtualDirectory(everything);
  without->SetVirtualDirectoryExclude(make("B"));
  // Every name listed by the exclude directory is removed from the result.
  EXPECT_EQ(Strings(without->GetFiles()), (std::vector<std::string>{"A\\1.TXT", "A\\2.TXT"}));

  TObjectPtr<TVirtualDirectoryWithExcludeList> without_list(new TVirtualDirectoryWithExcludeList);
  auto* everything_again = new TVirtualDirectoryUnion;
  everything_again->AddMember(make("A"));
  everything_again->AddMember(make("B"));
  without_list->SetVirtualDirectory(everything_again);
  auto* one_file = new TVirtualDirectoryEnumerator_FileList;
  one_file->SetFileList(ListOf({"1.txt"}));
  // Names from each exclude are removed; "a\1.txt" removes "A\1.TXT", so the match ignores letter
  // case.
  without_list->AddExclude(Directory(one_file, "a"));
  without_list->AddExclude(make("B"));
  EXPECT_EQ(Strings(without_list->GetFiles()), (std::vector<std::string>{"A\\2.TXT"}));
}

}  // namespace
}  // namespace xan::testing

/*
 * Tests the directory manager and its folder tree: the paths of the folders under a root, relative
 * names, how creating and freeing managers moves the process-wide instances, how a manager hooks
 * its RAM and disk tables into the multi-archive manager, and how those tables read and list
 * files. DirectoryManagerTest builds one manager over the base fixture's folder in SetUp. Tests
 * then write files on disk with WriteDiskFile or add them to the RAM cache, and query through the
 * manager or its tables. Several tests make extra managers, through CreateWithRoot or by loading a
 * stored graph, and check which one Instance() returns after each is freed.
 */
#include "vfs/directory_manager.h"

#include <gtest/gtest.h>

#include "core/memory_stream_cache.h"
#include "core/new_string_list.h"
#include "diagnostics/warning_channel.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_writer.h"
#include "tests/vfs/vfs_test_support.h"
#include "vfs/cf_flags.h"
#include "vfs/data_fat_component_ram_disk.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/new_multi_dat.h"

namespace xan::testing {
namespace {

// Copies the list into a vector so that EXPECT_EQ can compare and print it.
std::vector<std::string> Strings(const TNewStringList& list) {
  std::vector<std::string> strings;
  for (int i = 0; i < list.Count(); ++i) strings.push_back(list.Get(i));
  return strings;
}

class DirectoryManagerTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    // The manager is built after VfsTest::SetUp, because its root is the base fixture's dir_.
    manager_.reset(TDirectoryManager::CreateWithRoot(dir_.path()));
  }

  TObjectPtr<TDirectoryManager> manager_;
};

// Each folder's ShortPath is relative to the root "C:\Game\" and ends with a backslash, and the
// tree itself gives "". The same value must come back through the published "ShortPath" property,
// so the reflected getter is checked too. Instance() points at the tree until it is freed.
TEST(DirectoryManagerDataTest, FoldersKnowTheirPathUnderTheRoot) {
  TObjectPtr<TDirectoryManagerData> tree(new TDirectoryManagerData("C:\\Game\\"));
  EXPECT_EQ(TDirectoryManagerData::Instance(), tree.get());
  struct TCase {
    TDMPath* folder;
    const char* path;
  };
  const TCase cases[] = {
      {tree->Data(), "Data\\"},
      {tree->DataLight(), "DataLight\\"},
      {tree->IMTexture(), "Data\\IMTexture\\"},
      {tree->RMTexture2(), "Data\\RMTexture2\\"},
      {tree->Forms(), "Data\\Forms\\"},
      {tree->Cartes(), "Data\\Cartes\\"},
      {tree->CacheFrameX(), "CacheFrameX\\"},
      {tree->XFiles3(), "Data\\XFiles3\\"},
      {tree->TaskHistory(), "TaskHistory\\"},
      {tree->TaskHistory()->XanLog(), "TaskHistory\\XanLog\\"},
      {tree->GameWorldSave(), "GameWorldSave\\"},
      {tree->GlobalParam(), "DataLight\\GlobalParam\\"},
      {tree->SonGlobalParam(), "DataLight\\GlobalParam\\Son\\"},
      {tree->SonData(), "Data\\Son\\"},
      {tree->Save(), "Save\\"},
      {tree->RessourceList(), "Data\\RessourceList\\"},
      {tree.get(), ""},
  };
  const TPropInfo* short_path = TDMPath::StaticClass().FindPublishedProperty("ShortPath");
  ASSERT_NE(short_path, nullptr);
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(test.folder->ShortPath(), test.path);
    // Both routes must agree for every case, the tree itself included.
    EXPECT_EQ(short_path->GetStr(*test.folder), test.path);
  }
  EXPECT_TRUE(tree->XFiles3()->Is<TDirectoryManagerXFile>());
  // Folders() holds 15 entries, with SonGlobalParam at index 11.
  ASSERT_EQ(tree->Folders().size(), 15u);
  EXPECT_EQ(tree->Folders()[11], tree->SonGlobalParam());
  tree.reset();
  EXPECT_EQ(TDirectoryManagerData::Instance(), nullptr);
}

// The root matches case-insensitively, with or without its trailing backslash. Each root folder
// left over adds one ".."; for example "C:\Other\x\a.qvl" under "C:\Game\Data\" shares only "C:\",
// so two are added: "..\..\Other\x\a.qvl". A name on another drive stays whole, and mixed or
// doubled separators come out as single backslashes.
TEST(MakeRelativeNameTest, FolderRelativeToTheRootThenFileName) {
  struct TCase {
    const char* full_name;
    const char* root;
    const char* expected;
  };
  const TCase cases[] = {
      {"C:\\Game\\Data\\Cartes\\a.qvl", "C:\\Game\\", "Data\\Cartes\\a.qvl"},
      {"c:\\GAME\\data\\a.qvl", "C:\\Game", "data\\a.qvl"},
      {"C:\\Game\\a.qvl", "C:\\Game\\", "a.qvl"},
      {"C:\\Other\\x\\a.qvl", "C:\\Game\\Data\\", "..\\..\\Other\\x\\a.qvl"},
      {"D:\\Game\\a.qvl", "C:\\Game\\", "D:\\Game\\a.qvl"},
      {"/tmp/root\\Data\\a.qvl", "/tmp/root\\", "Data\\a.qvl"},
      {"/tmp/root/Data\\\\a.qvl", "/tmp/root/", "Data\\a.qvl"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.full_name);
    EXPECT_EQ(MakeRelativeName(test.full_name, test.root), test.expected);
  }
}

// The RAM table's root is dir_.path() as given, and the disk table's root has "\" added. The cache
// limit 32768 * 1024 is 33554432 bytes.
TEST_F(DirectoryManagerTest, BuildsItsTreeAndTablesOverTheRoot) {
  EXPECT_EQ(TDirectoryManager::Instance(), manager_.get());
  EXPECT_EQ(manager_->ShortPath(), "");
  EXPECT_EQ(manager_->Folders()->Cartes()->ShortPath(), "Data\\Cartes\\");
  EXPECT_EQ(manager_->RamTable()->GetRootPath(), dir_.path());
  EXPECT_EQ(manager_->DiskTable()->GetRootPath(), dir_.path() + "\\");
  EXPECT_EQ(manager_->RamTable()->Cache().MaxSize(), 32768 * 1024);
  // RAM first, disk after it.
  TNewMultiDat& multi_dat = MultiDat();
  const int count = multi_dat.TableCount();
  ASSERT_GE(count, 2);
  // The manager's two tables are the last two in the multi-archive manager, RAM before disk.
  EXPECT_EQ(multi_dat.Table(count - 2), manager_->RamTable());
  EXPECT_EQ(multi_dat.Table(count - 1), manager_->DiskTable());

  TSuperDataFatComponent* ram = manager_->RamTable();
  manager_.reset();
  EXPECT_EQ(TDirectoryManager::Instance(), nullptr);
  // Freeing the manager removes both tables, so the count drops by exactly two. The freed RAM
  // table is then only compared by address, never read.
  EXPECT_EQ(multi_dat.TableCount(), count - 2);
  for (int i = 0; i < multi_dat.TableCount(); ++i) EXPECT_NE(multi_dat.Table(i), ram);
}

// A second manager (a tool's, or one a stored object graph names) serves
// while it lives; giving it up hands the process back the one it had, and
// giving up an older one leaves the newer one serving.
TEST_F(DirectoryManagerTest, GivingUpAManagerHandsTheProcessBackTheOneBuiltBeforeIt) {
  // The newest manager serves while it lives, and freeing it brings back manager_. Freeing the
  // older manager_ at 911 leaves third serving. Once the last manager is freed, both Instance()
  // calls return null.
  TObjectPtr<TDirectoryManager> second(TDirectoryManager::CreateWithRoot(dir_.path()));
  EXPECT_EQ(TDirectoryManager::Instance(), second.get());
  EXPECT_EQ(TDirectoryManagerData::Instance(), second->Folders());
  second.reset();
  EXPECT_EQ(TDirectoryManager::Instance(), manager_.get());
  EXPECT_EQ(TDirectoryManagerData::Instance(), manager_->Folders());

  TObjectPtr<TDirectoryManager> third(TDirectoryManager::CreateWithRoot(dir_.path()));
  manager_.reset();
  EXPECT_EQ(TDirectoryManager::Instance(), third.get());
  EXPECT_EQ(TDirectoryManagerData::Instance(), third->Folders());
  third.reset();
  EXPECT_EQ(TDirectoryManager::Instance(), nullptr);
  EXPECT_EQ(TDirectoryManagerData::Instance(), nullptr);
}

// A stored object graph that names the manager's class builds a manager
// of its own when read; once the load's objects are given up, the process's
// manager serves again.
TEST_F(DirectoryManagerTest, AManagerReadFromAStreamLeavesTheProcessItsOwnOnceGivenUp) {
  TXanMemoryStreamPtr stream;
  {
    // The inner block frees the stored manager once it is saved, so manager_ serves again before
    // the load, as 929 checks.
    TObjectPtr<TDirectoryManager> stored(TDirectoryManager::CreateWithRoot(dir_.path()));
    const std::vector<TSuperXanObject*> roots{stored.get()};
    stream = TQVLDatabaseHelperBinaireVersionNonOptim_Save::Instance()->Save(roots);
  }
  ASSERT_EQ(TDirectoryManager::Instance(), manager_.get());
  TObjectPtr<TNewList> loaded(new TNewList);
  // The load builds a manager of its own, which takes over Instance().
  TQVLDatabaseHelperBinaireVersionNonOptim_Load::Instance()->Load(*stream, loaded.get());
  EXPECT_NE(TDirectoryManager::Instance(), manager_.get());
  // Every loaded object is freed, and then the list is cleared so it holds no pointers to freed
  // objects. After that, manager_ serves again together with its folder tree.
  for (int i = 0; i < loaded->Count(); ++i) FreeObject(loaded->Object(i));
  loaded->Clear();
  EXPECT_EQ(TDirectoryManager::Instance(), manager_.get());
  EXPECT_EQ(TDirectoryManagerData::Instance(), manager_->Folders());
}

TEST_F(DirectoryManagerTest, MakesTheFlagObjectWhenMissingKeepsAnExistingOneAndMakesTheWarningChannel) {
  EXPECT_NE(TXanWarningChannel::Instance(), nullptr);
  TCFFlags* flags = TCFFlags::Instance();
  ASSERT_NE(flags, nullptr);
  // The flag is set before the second manager is built, to show that an existing flag object is
  // kept unchanged.
  flags->SetIgnoreMissingSource(true);
  TObjectPtr<TDirectoryManager> second(TDirectoryManager::CreateWithRoot(dir_.path()));
  EXPECT_EQ(TCFFlags::Instance(), flags);
  EXPECT_TRUE(flags->IgnoreMissingSource());

  // Once the flag object is freed, the next manager makes a new one with all three flags false.
  flags->Free();
  ASSERT_EQ(TCFFlags::Instance(), nullptr);
  TObjectPtr<TDirectoryManager> third(TDirectoryManager::CreateWithRoot(dir_.path()));
  ASSERT_NE(TCFFlags::Instance(), nullptr);
  EXPECT_FALSE(TCFFlags::Instance()->ForceTwins());
  EXPECT_FALSE(TCFFlags::Instance()->PreferPackedTwins());
  EXPECT_FALSE(TCFFlags::Instance()->IgnoreMissingSource());
}

TEST_F(DirectoryManagerTest, ForwardsReadsAndTestsToTheMultiArchiveManager) {
  WriteDiskFile("Data\\Cartes\\map.qvl", "map");
  EXPECT_TRUE(manager_->HasFile("Data\\Cartes\\map.qvl"));
  EXPECT_FALSE(manager_->HasFile("Data\\Cartes\\none.qvl"));
  // A file written on disk is served through the manager. GetFileAge gives -1 for a missing name.
  EXPECT_EQ(StreamBytes(*manager_->OpenFile("Data\\Cartes\\map.qvl")), "map");
  EXPECT_NE(manager_->GetFileAge("Data\\Cartes\\map.qvl"), -1);
  EXPECT_EQ(manager_->GetFileAge("Data\\Cartes\\none.qvl"), -1);
  EXPECT_TRUE(manager_->FolderExists("Data\\Cartes"));
  // Nothing was written under Data\Forms, so it does not exist, even though the tree names that
  // folder.
  EXPECT_FALSE(manager_->FolderExists("Data\\Forms"));
  // A cache miss loads through the manager.
  EXPECT_EQ(StreamBytes(*manager_->RamTable()->Cache().GetStream("Data\\Cartes\\map.qvl")), "map");
}

// The RAM copy's age is the disk age plus the shift, added to the packed value. A shift of +1
// serves "ram", while -1 and 0 serve "disk", so the disk file wins a tie. Each case rewrites the
// disk file and puts the RAM copy back under the same name.
TEST_F(DirectoryManagerTest, RamCopyAndDiskFileServedByAgeDiskWinningTies) {
  constexpr const char* kName = "Data\\b.txt";
  struct TCase {
    const char* label;
    uint32_t disk_age;
    int ram_age_shift;  // RAM age = disk age + shift
    const char* expected;
  };
  const TCase cases[] = {
      {"RAM newer", DosAge(2004, 3, 3), 1, "ram"},
      {"disk newer", DosAge(2004, 3, 3), -1, "disk"},
      {"same age", DosAge(2004, 3, 3), 0, "disk"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.label);
    WriteDiskFile(kName, "disk", test.disk_age);
    TSuperMemoryStreamManagor& cache = manager_->RamTable()->Cache();
    cache.AddToCache(kName, *MemoryStreamFromBytes("ram"));
    cache.Entry(kName)->XanFileAge = test.disk_age + static_cast<uint32_t>(test.ram_age_shift);
    EXPECT_EQ(StreamBytes(*manager_->OpenFile(kName)), test.expected);
  }
}

// A read copies the file into the RAM table only when the manager uses the RAM cache and the
// multi-archive manager's UseRamDisk is on. The first read, with UseRamDisk off, leaves the cache
// empty.
TEST_F(DirectoryManagerTest, UseRamDiskCopiesFilesReadIntoTheRamTable) {
  WriteDiskFile("Data\\c.txt", "content");
  TNewMultiDat& multi_dat = MultiDat();
  const bool saved = multi_dat.UseRamDisk();
  manager_->SetUsesRamCache(true);
  multi_dat.SetUseRamDisk(false);
  manager_->OpenFile("Data\\c.txt");
  EXPECT_FALSE(manager_->RamTable()->Cache().Contains("Data\\c.txt"));
  multi_dat.SetUseRamDisk(true);
  manager_->OpenFile("Data\\c.txt");
  EXPECT_TRUE(manager_->RamTable()->Cache().Contains("Data\\c.txt"));
  // The saved setting is put back so that later tests see what they had before.
  multi_dat.SetUseRamDisk(saved);
}

TEST_F(DirectoryManagerTest, DiskTableListsNamesRelativeToTheRoot) {
  WriteDiskFile("Data\\Cartes\\m.qvl", "m");
  WriteDiskFile("Data\\b.txt", "b");
  WriteDiskFile("Data\\Son\\s.txt", "s");
  TDataFatComponent_RealDisk& disk = *manager_->DiskTable();
  TObjectPtr<TNewStringList> names(new TNewStringList());
  // A non-recursive mask lists only files directly in Data, named relative to the root. A
  // recursive one also lists Data\Son\s.txt.
  disk.ListFiles(*names, "Data\\*.txt", false);
  EXPECT_EQ(Strings(*names), (std::vector<std::string>{"Data\\b.txt"}));
  names->Clear();
  disk.ListFiles(*names, "Data\\*.txt", true);
  EXPECT_EQ(Strings(*names), (std::vector<std::string>{"Data\\b.txt", "Data\\Son\\s.txt"}));
  names->Clear();
  // The name matches case-insensitively: "M.QVL" finds m.qvl one folder down.
  disk.ListFilesNamed(*names, "Data", "M.QVL");
  EXPECT_EQ(Strings(*names), (std::vector<std::string>{"Data\\Cartes\\m.qvl"}));
  names->Clear();
  // The filter returns true for every folder, so the search still descends, and false only for the
  // file b.txt.
  disk.ListFilesFiltered("Data", *names, nullptr,
                         [](bool is_file, const TFileSearchRecord& record, std::string_view, void*,
                            std::string&) { return !is_file || record.name != "b.txt"; });
  EXPECT_EQ(Strings(*names), (std::vector<std::string>{"Data\\Cartes\\m.qvl", "Data\\Son\\s.txt"}));
  // The file holds the one byte "b".
  EXPECT_EQ(disk.GetEntrySize("Data\\b.txt", nullptr), 1);
}

TEST_F(DirectoryManagerTest, RamTableListsLikeAnArchive) {
  TDataFatComponent_RamDisk& ram = *manager_->RamTable();
  for (const char* name : {"Data\\Cartes\\a.qvl", "Data\\b.txt", "Other\\c.txt"}) {
    // Each cached entry's content is its own name, so "Data\b.txt" is 10 bytes long, as checked at
    // 1061.
    ram.Cache().AddToCache(name, *MemoryStreamFromBytes(name));
  }
  struct TCase {
    const char* mask;
    bool recursive;
    std::vector<std::string> expected;
  };
  // The mask matches case-insensitively ("data\*"). "Data\*\*.qvl" reaches one folder down without
  // recursion.
  const TCase cases[] = {
      {"Data\\*.txt", false, {"Data\\b.txt"}},
      {"data\\*", true, {"Data\\b.txt", "Data\\Cartes\\a.qvl"}},
      {"Data\\*\\*.qvl", false, {"Data\\Cartes\\a.qvl"}},
      {"*\\*.txt", false, {}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.mask);
    TObjectPtr<TNewStringList> names(new TNewStringList());
    ram.ListFiles(*names, test.mask, test.recursive);
    std::vector<std::string> listed = Strings(*names);
    // Both lists are sorted, so the RAM table's listing order is not part of the check.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = test.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
  }
  EXPECT_TRUE(ram.FolderExists("Data"));
  // A trailing backslash is accepted. Data\Son has no cached name under it, so it does not exist.
  EXPECT_TRUE(ram.FolderExists("Other\\"));
  EXPECT_FALSE(ram.FolderExists("Data\\Son"));
  TSuperFileInfo* entry = nullptr;
  // The case-insensitive lookup succeeds but yields no TSuperFileInfo, so entry stays null.
  EXPECT_TRUE(ram.FindEntry("DATA\\B.TXT", entry));
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(ram.GetEntrySize("Data\\b.txt", nullptr), 10);
  EXPECT_EQ(StreamBytes(*ram.ExtractToMemoryStream("Data\\b.txt", nullptr)), "Data\\b.txt");
}

}  // namespace
}  // namespace xan::testing

// Writing a tree below a held folder: names matched as Windows matches
// them, links never followed, files replaced only once complete.
#include "platform/host_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::ReadFileBytes;
using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

// Writes the bytes to a new file in the folder and commits it. Lazy durability suffices because
// these tests never check syncing.
void WriteNew(THostFolder& folder, const std::string& name, const std::string& bytes) {
  THostFolder::TNewFile out = folder.NewFile(name, Durability::kLazy);
  out.file().Write(bytes.data(), bytes.size());
  out.Commit();
}

// Lists the names actually on disk, exactly as spelled, bypassing THostFolder's case-insensitive
// matching.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(HostFolderTest, ExistingNamesAreFoundWhateverTheirCase) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.File("Data/Cartes")));
  WriteFileBytes(dir.File("Data/Cartes/Carte.qvl"), "old");
  THostFolder root = THostFolder::OpenOrCreate(dir.path());
  // Child matches each name against existing entries regardless of case, so DATA and CARTES open
  // Data and Cartes.
  THostFolder cartes = root.Child("DATA").Child("CARTES");
  // CARTE.QVL matches Carte.qvl, so the existing file is replaced and its on-disk spelling is
  // kept.
  WriteNew(cartes, "CARTE.QVL", "new");
  WriteNew(cartes, "\xC9T\xC9.TXT", "summer");  // ÉTÉ.TXT
  // This name differs from the previous one only in case, so it replaces that file rather than
  // adding another. The Names check shows the file stored under the UTF-8 form of the first
  // spelling.
  WriteNew(cartes, "\xE9t\xE9.txt", "same file");
  // No second, differently cased Data folder was created at the root.
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"Data"}));
  EXPECT_EQ(Names(dir.File("Data/Cartes")), (std::set<std::string>{"Carte.qvl", "\xC3\x89T\xC3\x89.TXT"}));
  EXPECT_EQ(ReadFileBytes(dir.File("Data/Cartes/Carte.qvl")), "new");
  EXPECT_EQ(ReadFileBytes(dir.File("Data/Cartes/\xC3\x89T\xC3\x89.TXT")), "same file");
}

TEST(HostFolderTest, LinksBelowTheFolderAreNeverFollowed) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.File("out")));
  ASSERT_TRUE(CreateDirectories(dir.File("outside")));
  WriteFileBytes(dir.File("victim"), "victim");
  // One link to a folder and one link to a file sit inside out, both pointing outside it.
  ASSERT_EQ(::symlink("../outside", dir.File("out/data").c_str()), 0);
  ASSERT_EQ(::symlink("../victim", dir.File("out/x.txt").c_str()), 0);
  THostFolder out = THostFolder::OpenOrCreate(dir.File("out"));
  // Child refuses to enter the linked folder even though its name matches DATA.
  EXPECT_THROW(out.Child("DATA"), EPlatformError);
  // X.TXT matches the link x.txt. The link is replaced by a regular file rather than followed, so
  // victim keeps its content.
  WriteNew(out, "X.TXT", "new");
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("out/x.txt")));
  EXPECT_EQ(ReadFileBytes(dir.File("out/x.txt")), "new");
  // Nothing was written through the folder link either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outside")));
}

TEST(HostFolderTest, RefusesFoldersReadOnlyFilesAndNamesThatAreNotOneComponent) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.File("a/sub")));
  WriteFileBytes(dir.File("a/locked"), "kept");
  ASSERT_TRUE(SetReadOnly(dir.File("a/locked"), true));
  WriteFileBytes(dir.File("a/file"), "file");
  THostFolder folder = THostFolder::OpenOrCreate(dir.File("a"));
  // Refused in turn: an existing folder, a read-only file, the empty name, the two dot names, and
  // names containing either separator.
  for (const char* name : {"sub", "locked", "", ".", "..", "x/y", "x\\y"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(folder.NewFile(name, Durability::kLazy), EPlatformError);
  }
  // Child likewise refuses a regular file and the parent name.
  EXPECT_THROW(folder.Child("file"), EPlatformError);
  EXPECT_THROW(folder.Child(".."), EPlatformError);
  EXPECT_EQ(ReadFileBytes(dir.File("a/locked")), "kept");
}

TEST(HostFolderTest, AFileIsReplacedOnlyWhenCommitted) {
  TTempDir dir;
  WriteFileBytes(dir.File("f"), "old");
  THostFolder folder = THostFolder::OpenOrCreate(dir.path());
  {
    // A TNewFile dropped without Commit leaves an existing file untouched, and a name that did not
    // exist never appears. No leftover temporary names remain either, as Names shows only f.
    THostFolder::TNewFile out = folder.NewFile("f", Durability::kDurable);
    out.file().Write("partial", 7);
  }
  {
    THostFolder::TNewFile out = folder.NewFile("g", Durability::kDurable);
    out.file().Write("partial", 7);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("f")), "old");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"f"}));
}

TEST(HostFolderTest, WalksFilesBelowAFolderWithoutEnteringLinkedFolders) {
  TTempDir dir;
  WriteFileBytes(dir.File("elsewhere"), "e");
  ASSERT_TRUE(CreateDirectories(dir.File("tree/a/b")));
  ASSERT_TRUE(CreateDirectories(dir.File("other")));
  WriteFileBytes(dir.File("other/hidden.txt"), "h");
  WriteFileBytes(dir.File("tree/top.txt"), "t");
  WriteFileBytes(dir.File("tree/a/b/deep.txt"), "d");
  ASSERT_EQ(::symlink("../../elsewhere", dir.File("tree/a/linked-file").c_str()), 0);
  ASSERT_EQ(::symlink("../other", dir.File("tree/linked-folder").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.File("tree/dangling").c_str()), 0);
  // The root is made canonical so the collected paths can be compared as text.
  const std::string root = CanonicalHostPath(dir.File("tree"));
  std::set<std::string> found;
  const auto collect = [&found](const std::string& folder, const std::string& name) {
    found.insert(folder + "/" + name);
  };
  // The walk recurses into real folders and reports files, including a link to a file. It skips
  // the linked folder, and with it hidden.txt, as well as the dangling link.
  ASSERT_TRUE(ForEachFileBelow(root, collect));
  EXPECT_EQ(found,
            (std::set<std::string>{root + "/top.txt", root + "/a/b/deep.txt", root + "/a/linked-file"}));
  found.clear();
  // A path to a file reports only that file. A missing path makes the walk return false.
  ASSERT_TRUE(ForEachFileBelow(root + "/top.txt", collect));
  EXPECT_EQ(found, (std::set<std::string>{root + "/top.txt"}));
  EXPECT_FALSE(ForEachFileBelow(root + "/absent", collect));
}

}  // namespace
}  // namespace xan::host

// Extracting entries into a folder: where names land, names refused before
// anything is written, and links below the folder never followed.
#include "archive/entry_extraction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive/data_fat_component.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "tests/archive/archive_test_support.h"

namespace xan::testing {
namespace {

// Slashes are normalised to backslashes, "." and empty components are dropped, and letters are
// uppercased including accented ones, which the file table's lookup does not fold. An empty key
// marks a name that would leave the folder or that ends in a separator.
TEST(EntryExtractionTest, WhereNamesLand) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"DATA\\X.TGA", "DATA\\X.TGA"},
      {"data/x.tga", "DATA\\X.TGA"},
      {"DATA\\.\\X.TGA", "DATA\\X.TGA"},
      {"DATA\\\\X.TGA", "DATA\\X.TGA"},
      {"\xE9t\xE9.txt", "\xC9T\xC9.TXT"},  // été.txt
      {"..\\X", ""},
      {"DATA\\..\\X", ""},
      {"\\ROOTED", ""},
      {"C:X", ""},
      {"DATA\\", ""},
      {".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LandingKey(c.name), c.key);
  }
}

// Refused pairs either share a landing key or need one name as both file and folder. The final
// call shows that "AB" beside the "A" folder, and B.TXT in two folders, are accepted.
TEST(EntryExtractionTest, NamesThatCannotAllBeWrittenAreRefusedNamingBothEntries) {
  const struct {
    const char* label;
    std::vector<std::string> names;
    std::vector<std::string> named;  // in the message
  } cases[] = {
      {"same name in another case",
       {"A\\\xC9T\xC9.TXT", "A\\\xE9t\xE9.TXT"},
       {"A\\\xC9T\xC9.TXT", "A\\\xE9t\xE9.TXT"}},
      {"one name written two ways", {"A\\B.TXT", "A\\.\\B.TXT"}, {"\"A\\B.TXT\"", "\"A\\.\\B.TXT\""}},
      {"a file where a folder must be", {"A", "A\\B.TXT"}, {"\"A\"", "\"A\\B.TXT\""}},
      {"a name leaving the folder", {"OK.TXT", "..\\X"}, {"\"..\\X\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      CheckLandingNames("a.dat", c.names);
      ADD_FAILURE() << "accepted";
    } catch (const ECorruptData& error) {
      for (const std::string& name : c.named) {
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
      }
    }
  }
  CheckLandingNames("a.dat", {"A\\B.TXT", "A\\C.TXT", "B\\B.TXT", "AB"});
}

class EntryExtractionArchiveTest : public ArchiveTest {
 protected:
  // Collects every entry in table order.
  std::vector<const TSuperFileInfo*> AllEntries(TDataBigFile& archive) {
    std::vector<const TSuperFileInfo*> entries;
    for (int i = 0; i < archive.GetFatComponent()->EntryCount(); ++i) {
      entries.push_back(archive.GetFatComponent()->Entry(i));
    }
    return entries;
  }
};

TEST_F(EntryExtractionArchiveTest, WritesIntoExistingFoldersWhateverTheirCase) {
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "DATA\\CARTES\\A.QVL", "a");
    Add(*archive, "DATA\\B.TXT", "b");
  }
  ASSERT_TRUE(host::CreateDirectories(dir_.File("out/Data")));
  WriteFileBytes(dir_.File("out/Data/b.txt"), "old b");
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  int written = 0;
  // The callback runs once per written file.
  ExtractEntries(*archive, AllEntries(*archive), dir_.File("out"), [&written] { ++written; });
  EXPECT_EQ(written, 2);
  EXPECT_EQ(ReadFileBytes(dir_.File("out/Data/CARTES/A.QVL")), "a");
  EXPECT_EQ(ReadFileBytes(dir_.File("out/Data/b.txt")), "b");
  // The existing "Data" folder and "b.txt" are reused and overwritten instead of new upper-case
  // ones being created, so only one item sits in out.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("out")), {}), 1);
}

TEST_F(EntryExtractionArchiveTest, RefusedNamesWriteNothing) {
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "A\\B.TXT", "first");
    Add(*archive, "A\\.\\B.TXT", "second");
  }
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  // Names are checked before anything is written, so not even the out folder is created.
  EXPECT_THROW(ExtractEntries(*archive, AllEntries(*archive), dir_.File("out")), ECorruptData);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out")));
}

TEST_F(EntryExtractionArchiveTest, ALinkBelowTheFolderIsNeverFollowed) {
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "DATA\\X.TXT", "x");
    Add(*archive, "Y.TXT", "y");
  }
  ASSERT_TRUE(host::CreateDirectories(dir_.File("out")));
  ASSERT_TRUE(host::CreateDirectories(dir_.File("outside")));
  WriteFileBytes(dir_.File("victim"), "victim");
  // One link stands in for a folder that an entry needs, and one for a file that an entry writes.
  // Both point outside out.
  ASSERT_EQ(::symlink("../outside", dir_.File("out/data").c_str()), 0);
  ASSERT_EQ(::symlink("../victim", dir_.File("out/y.txt").c_str()), 0);
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  // Extraction fails instead of writing through either link, leaving the outside folder and victim
  // untouched.
  EXPECT_THROW(ExtractEntries(*archive, AllEntries(*archive), dir_.File("out")), EPlatformError);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("outside")));
  EXPECT_EQ(ReadFileBytes(dir_.File("victim")), "victim");
}

// Entries are written piece by piece and checked at the end: a large
// entry of each storage comes out whole, and one whose checksum fails
// leaves no file behind.
TEST_F(EntryExtractionArchiveTest, ContentIsCheckedAndABadEntryLeavesNoFile) {
  const std::string large = SampleBytes(300 << 10, 3, false);  // three pieces
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "PLAIN.BIN", large);
    Add(*archive, "SUBST.BIN", large, etcSimpleCryptage);
    Add(*archive, "PACKED.BIN", large, etcNoCryptage, true);
    // The BlowFish entry holds only the first 5000 bytes.
    Add(*archive, "BLOWFISH.BIN", large.substr(0, 5000), etcBlowFish);
    Add(*archive, "Z_BAD.BIN", large, etcSimpleCryptage);
    TSuperFileInfo& bad = *archive->LookupFileInfo("Z_BAD.BIN");
    // Flipping the low bit of the stored checksum makes the content fail its check. SaveFat then
    // writes the altered table to disk.
    bad.SetXanorCRC(bad.XanorCRC() ^ 1);
    archive->SaveFat();
  }
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  EXPECT_THROW(ExtractEntries(*archive, AllEntries(*archive), dir_.File("out")), ECorruptData);
  EXPECT_EQ(ReadFileBytes(dir_.File("out/PLAIN.BIN")), large);
  EXPECT_EQ(ReadFileBytes(dir_.File("out/SUBST.BIN")), large);
  EXPECT_EQ(ReadFileBytes(dir_.File("out/PACKED.BIN")), large);
  EXPECT_EQ(ReadFileBytes(dir_.File("out/BLOWFISH.BIN")), large.substr(0, 5000));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out/Z_BAD.BIN")));
  // Four items means nothing is left behind for the failed entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("out")), {}), 4);
}

}  // namespace
}  // namespace xan::testing

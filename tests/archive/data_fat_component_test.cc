/*
 * Exercises the archive's file table by placing entries at chosen positions and sizes, then
 * checking the answers the table gives back. The fixture builds each entry so that it passes
 * load-time validation, hands it to a fresh table, and reads listings out as plain strings.
 * Table-driven tests reset the table for each case so that no entry leaks between cases. The areas
 * covered are free-space search, end of data, position order, name lookup, mask listings, folder
 * existence, load validation and index rebuilds.
 */
#include "archive/data_fat_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/archive/archive_test_support.h"

namespace xan {
namespace {

// Describes one entry only by where it starts and how many stored bytes it takes, which is all the
// layout tests need.
struct TRun {
  int32_t position;
  int32_t size;
};

class DataFatComponentTest : public ::testing::Test {
 protected:
  // The default position of 100 is the first byte after the header: an empty table ends at 100,
  // and position 99 counts as inside the header. Stored and clear sizes are set equal, and HasCRC
  // is set, so that an unmodified entry passes CheckLoadedEntries.
  TFileInfo* AddEntry(std::string_view name, int32_t position = 100, int32_t size = 0) {
    auto* entry = new TFileInfo();
    entry->SetFileName(name);
    entry->SetPosition(position);
    entry->SetSize(size);
    entry->SetSizeNonCompressed(size);
    entry->SetHasCRC(true);
    fat_->AddEntry(entry);
    return entry;
  }
  // Names run F0, F1, F2 and so on, so they never collide and a rebuild never rejects them as
  // duplicates.
  void AddRuns(const std::vector<TRun>& runs) {
    int number = 0;
    for (const TRun& run : runs) AddEntry("F" + std::to_string(number++), run.position, run.size);
  }
  // Copies the names in the order ListFiles produced them, so comparisons also check that order.
  std::vector<std::string> List(std::string_view mask, bool recursive) {
    TObjectPtr<TNewStringList> names(new TNewStringList());
    fat_->ListFiles(*names, mask, recursive);
    std::vector<std::string> out;
    for (const TStringListEntry& entry : *names) out.push_back(entry.string);
    return out;
  }

  TObjectPtr<TDataFatComponent> fat_{new TDataFatComponent()};
};

// Returns the published names in declaration order, and fails the test for any property that
// carries a default value.
std::vector<std::string> PropertyNames(const TXanClass& cls) {
  std::vector<std::string> names;
  for (const TPropInfo* property : cls.PublishedProperties()) {
    EXPECT_EQ(property->default_value, kNoDefault) << property->name;
    names.push_back(property->name);
  }
  return names;
}

TEST(FileInfoTest, PublishedPropertiesAreThoseTheFatStores) {
  EXPECT_EQ(
      PropertyNames(TFileInfo::StaticClass()),
      (std::vector<std::string>{"StreamAsExpanded_IFN", "Position", "Size", "Compress", "Criptage", "HasCRC",
                                "XanorCRC", "SizeNonCompressed", "XanFichierAge", "FileNameCompressed"}));
  EXPECT_EQ(PropertyNames(TDataFatComponent::StaticClass()),
            (std::vector<std::string>{"StreamAsExpanded_IFN", "Version", "FileInfoList"}));
}

// Compress alone sets 0x02. HasCRC plus BlowFish gives 0x020006, and clearing Compress while
// switching to simple encryption gives 0x010004. So HasCRC is 0x04, and the encryption kind sits
// in the third byte, where a new kind replaces the old one.
TEST(FileInfoTest, FlagsLiveInTheFlagWord) {
  TObjectPtr<TFileInfo> entry(new TFileInfo());
  entry->SetCompress(true);
  EXPECT_EQ(entry->flags(), 0x02u);
  entry->SetHasCRC(true);
  entry->SetCriptage(etcBlowFish);
  EXPECT_EQ(entry->flags(), 0x020006u);
  entry->SetCompress(false);
  entry->SetCriptage(etcSimpleCryptage);
  EXPECT_EQ(entry->flags(), 0x010004u);
  entry->SetXanorCRC(0xFFFFFFFEu);
  const TPropInfo* crc = TFileInfo::StaticClass().FindPublishedProperty("XanorCRC");
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc->GetOrd(*entry), -2);  // 32-bit unsigned fields read back signed
  // Writing -2 through the property stores the same 32-bit pattern, so the signed round trip loses
  // nothing.
  crc->SetOrd(*entry, -2);
  EXPECT_EQ(entry->XanorCRC(), 0xFFFFFFFEu);
}

// Only a whole ".." component is refused, so "..X" and "A..B" pass, and so does an empty component
// between doubled separators. A leading separator of either kind, a drive colon in any component,
// and a trailing separator are all refused.
TEST(StaysInsideFolderTest, RefusesNamesThatLeaveTheTarget) {
  const struct {
    const char* name;
    bool inside;
  } cases[] = {
      {"DATA\\X.TGA", true}, {"..X\\A..B", true},
      {"A\\\\B", true},      {"", false},
      {"\\X", false},        {"/X", false},
      {"C:X", false},        {"DATA\\C:\\X", false},
      {"..\\X", false},      {"DATA\\..\\..\\X", false},
      {"DATA/../X", false},  {"DATA\\..", false},
      {"DATA\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StaysInsideFolder(c.name), c.inside);
  }
}

// The scan starts at 100 and walks entries in position order, tracking the furthest end so far. A
// hole is used only if it is strictly larger than n. For runs at 300 and 400, the hole from 100 to
// 300 is 200 bytes, so 199 fits and 200 does not. In the first-fit case the 50-byte hole at 150
// takes n=10. With n=60, the search moves on to 300, even though 300 to 1000 is far larger than
// needed.
TEST_F(DataFatComponentTest, FindGapIsAStrictFirstFitBehindTheFurthestEnd) {
  const struct {
    const char* label;
    std::vector<TRun> runs;
    int64_t n;
    bool found;
    int32_t position;
  } cases[] = {
      {"no entries", {}, 1, false, 0},
      {"one entry far from 100 leaves no hole", {{5000, 10}}, 10, false, 0},
      {"hole before the first entry", {{300, 10}, {400, 10}}, 199, true, 100},
      {"a hole of exactly n is not used", {{300, 10}, {400, 10}}, 200, false, 0},
      {"first fit, not best fit", {{100, 50}, {200, 100}, {1000, 10}}, 10, true, 150},
      {"later hole when the first is too small", {{100, 50}, {200, 100}, {1000, 10}}, 60, true, 300},
      {"space after the last entry is no hole", {{100, 50}, {200, 50}}, 1000, false, 0},
      {"a zero-size entry inside a run opens no hole", {{100, 100}, {150, 0}, {300, 10}}, 10, true, 200},
      {"overlapping runs: the furthest end counts", {{100, 300}, {200, 10}, {500, 10}}, 10, true, 400},
      {"a deletion marker at 0 opens no hole before 100", {{0, 0}, {200, 10}, {300, 10}}, 10, true, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fat_.reset(new TDataFatComponent());
    AddRuns(c.runs);
    // The -1 is only a marker; position is checked only when a gap was reported.
    int32_t position = -1;
    EXPECT_EQ(fat_->FindGap(c.n, position), c.found);
    if (c.found) {
      EXPECT_EQ(position, c.position);
    }
  }
}

TEST_F(DataFatComponentTest, EndOfDataIsTheFurthestEnd) {
  EXPECT_EQ(fat_->EndOfData(), 100);
  AddRuns({{100, 100}});
  EXPECT_EQ(fat_->EndOfData(), 200);
  // Sorted after the long run, a zero-size entry ends earlier.
  AddRuns({{150, 0}});
  EXPECT_EQ(fat_->EndOfData(), 200);
}

// Equal positions sort by size, so the empty entry comes before the longer one. The rebuild must
// reproduce the same order that incremental insertion kept.
TEST_F(DataFatComponentTest, PositionListOrdersByPositionThenSize) {
  TFileInfo* longer = AddEntry("A", 150, 30);
  TFileInfo* empty = AddEntry("B", 150, 0);
  TFileInfo* first = AddEntry("C", 100, 50);
  EXPECT_EQ(fat_->PositionList(), (std::vector<TFileInfo*>{first, empty, longer}));
  fat_->RebuildIndexes();
  EXPECT_EQ(fat_->PositionList(), (std::vector<TFileInfo*>{first, empty, longer}));
}

// Lookup folds ASCII case only. An embedded NUL is kept as part of the name rather than ending it
// at "A".
TEST_F(DataFatComponentTest, IndexComparesCompressedNamesByteForByte) {
  TFileInfo* zorg = AddEntry("ZORG\\X.TGA");
  TFileInfo* archipel = AddEntry("ARCHIPEL\\X.TGA");
  TFileInfo* accented = AddEntry("\xC9T\xC9.TXT");  // ÉTÉ.TXT
  EXPECT_EQ(fat_->LookupEntry("ZORG\\X.TGA"), zorg);
  EXPECT_EQ(fat_->LookupEntry("archipel\\x.tga"), archipel);
  EXPECT_EQ(fat_->LookupEntry("\xC9T\xC9.txt"), accented);
  EXPECT_EQ(fat_->LookupEntry("\xE9t\xE9.txt"), nullptr);  // été: accents are not folded
  EXPECT_EQ(fat_->LookupEntry(std::string("A\0B", 3)), nullptr);
  fat_->RebuildIndexes();
  EXPECT_EQ(fat_->LookupEntry("ZORG\\X.TGA"), zorg);
  EXPECT_EQ(fat_->LookupEntry("ARCHIPEL\\X.TGA"), archipel);
}

// Removing MIDDLE frees 150 to 200, exactly 50 bytes. Because a hole must be strictly larger than
// the request, the search is for 49 bytes.
TEST_F(DataFatComponentTest, RemoveEntryLeavesAHoleAndForgetsTheName) {
  AddRuns({{100, 50}});
  TFileInfo* middle = AddEntry("MIDDLE", 150, 50);
  AddRuns({{200, 50}});
  fat_->RemoveEntry(middle);
  EXPECT_EQ(fat_->LookupEntry("MIDDLE"), nullptr);
  EXPECT_EQ(fat_->EntryCount(), 2);
  int32_t position = 0;
  ASSERT_TRUE(fat_->FindGap(49, position));
  EXPECT_EQ(position, 150);
}

// Six entries spread over one to three folder levels, added in this order.
class DataFatListingTest : public DataFatComponentTest {
 protected:
  void SetUp() override {
    for (const char* name : {"DATA\\CARTES\\A.TGA", "DATA\\CARTES\\SUB\\B.TGA", "DATA\\X.WAV", "DATA\\NOEXT",
                             "ZORG\\C.TGA", "ARCHIPEL\\D.TGA"}) {
      AddEntry(name);
    }
  }
};

// Results come in insertion order, not sorted, and mask case and slash direction do not matter.
// Without recursion "DATA\\*.TGA" finds nothing, because no TGA file lies directly in DATA. A
// wildcard in the folder part spans more than one level, as SUB\\B.TGA shows, yet "*\\A.TGA"
// matches nothing.
TEST_F(DataFatListingTest, ListFilesFollowsMasksAndFolders) {
  const struct {
    const char* mask;
    bool recursive;
    std::vector<std::string> names;
  } cases[] = {
      {"DATA\\*.TGA", false, {}},
      {"DATA\\*.TGA", true, {"DATA\\CARTES\\A.TGA", "DATA\\CARTES\\SUB\\B.TGA"}},
      {"data\\cartes\\*.*", false, {"DATA\\CARTES\\A.TGA"}},
      {"DATA\\*.WAV", false, {"DATA\\X.WAV"}},
      {"DATA\\*\\*.TGA", false, {"DATA\\CARTES\\A.TGA", "DATA\\CARTES\\SUB\\B.TGA"}},
      {"DATA/CARTES/A.TGA", false, {"DATA\\CARTES\\A.TGA"}},
      {"*\\A.TGA", false, {}},
      {"ARCHIPEL\\*.*", true, {"ARCHIPEL\\D.TGA"}},
      {"*.TGA", true, {"DATA\\CARTES\\A.TGA", "DATA\\CARTES\\SUB\\B.TGA", "ZORG\\C.TGA", "ARCHIPEL\\D.TGA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(List(c.mask, c.recursive), c.names);
  }
}

// Folders match by whole component, so "DAT" is not found through DATA. A trailing separator is
// accepted.
TEST_F(DataFatListingTest, FolderExistsWhenFilesLieBelow) {
  const struct {
    const char* folder;
    bool exists;
  } cases[] = {{"DATA", true}, {"DATA\\CARTES\\SUB\\", true},
               {"ZORG", true}, {"ARCHIPEL", true},
               {"DAT", false}, {"NOPE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(fat_->FolderExists(c.folder), c.exists);
  }
}

// ListFilesNamed finds a file by name at any depth below the folder, ignoring case.
TEST_F(DataFatListingTest, NamedAndFilteredListings) {
  TObjectPtr<TNewStringList> named(new TNewStringList());
  fat_->ListFilesNamed(*named, "DATA", "b.tga");
  ASSERT_EQ(named->Count(), 1);
  EXPECT_EQ(named->Get(0), "DATA\\CARTES\\SUB\\B.TGA");

  TObjectPtr<TNewStringList> filtered(new TNewStringList());
  std::string folders_seen;
  // The callback receives every folder it visits, with a trailing separator, through the user
  // value. Returning is_file keeps files only. Setting recorded_name changes the listed string
  // while the attached object stays the entry.
  fat_->ListFilesFiltered("DATA\\CARTES", *filtered, &folders_seen,
                          [](bool is_file, const TFileSearchRecord& record, std::string_view folder,
                             void* user_value, std::string& recorded_name) {
                            *static_cast<std::string*>(user_value) += std::string(folder) + ";";
                            if (record.name == "B.TGA") recorded_name = "renamed";
                            return is_file;
                          });
  ASSERT_EQ(filtered->Count(), 2);
  EXPECT_EQ(filtered->Get(0), "DATA\\CARTES\\A.TGA");
  EXPECT_EQ(filtered->Get(1), "renamed");
  EXPECT_EQ(filtered->GetObject(1), fat_->LookupEntry("DATA\\CARTES\\SUB\\B.TGA"));
  EXPECT_EQ(folders_seen, "DATA\\CARTES\\;DATA\\CARTES\\SUB\\;");
}

// Each case spoils one field of an entry that first passes against a data end of 200. The
// zero-size marker at position 0 without a CRC is accepted in every case.
TEST_F(DataFatComponentTest, CheckLoadedEntriesRejectsWhatNoArchiveHolds) {
  const struct {
    const char* label;
    void (*spoil)(TFileInfo&);
  } cases[] = {
      {"starts inside the header", [](TFileInfo& e) { e.SetPosition(99); }},
      {"runs past the data",
       [](TFileInfo& e) {
         // 100 + 1000 runs past the data end of 200.
         e.SetSize(1000);
         e.SetSizeNonCompressed(1000);
       }},
      {"negative size", [](TFileInfo& e) { e.SetSize(-1); }},
      {"unknown encryption", [](TFileInfo& e) { e.SetCriptage(static_cast<enumTypeCryptage>(3)); }},
      {"stored and clear sizes differ", [](TFileInfo& e) { e.SetSizeNonCompressed(11); }},
      {"clear size beyond any LZO expansion",
       [](TFileInfo& e) {
         e.SetCompress(true);
         // A 10-byte compressed entry cannot expand to 1 GiB.
         e.SetSizeNonCompressed(1 << 30);
       }},
      {"malformed name", [](TFileInfo& e) { e.SetFileNameCompressed("\x01"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fat_.reset(new TDataFatComponent());
    TFileInfo* entry = AddEntry("GOOD", 100, 10);
    AddEntry("MARKER", 0, 0)->SetHasCRC(false);
    EXPECT_NO_THROW(fat_->CheckLoadedEntries(200));
    c.spoil(*entry);
    EXPECT_THROW(fat_->CheckLoadedEntries(200), ECorruptData);
  }
}

// The twin goes straight into the list, so only the rebuild meets the case-folded clash with
// SAME.TXT.
TEST_F(DataFatComponentTest, RebuildIndexesRejectsANameTwice) {
  AddEntry("SAME.TXT");
  auto* twin = new TFileInfo();
  twin->SetFileName("same.txt");
  fat_->FileInfoList()->Add(twin);
  EXPECT_THROW(fat_->RebuildIndexes(), ECorruptData);
}

}  // namespace
}  // namespace xan

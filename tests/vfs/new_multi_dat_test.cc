/*
 * Tests the manager that answers file lookups across several added tables, which can be archives
 * or folders on disk. Each test builds archives with chosen entry ages through MakeArchive and
 * adds their tables with AddTable. It then checks which copy OpenFile, HasFile, GetFileAge,
 * IsInArchive and FileExistsByKind report. The tests expect the newest age to win, the table added
 * last to win a tie, and a newer deletion entry to hide older copies. Tests that change
 * process-wide hooks or switches (the QVL alternative name source, the read notification,
 * archives-only mode) set them back before they end.
 */
#include "vfs/new_multi_dat.h"

#include <gtest/gtest.h>

#include "core/new_string_list.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"
#include "tests/vfs/vfs_test_support.h"
#include "vfs/data_fat_component_real_disk.h"

namespace xan::testing {
namespace {

// Mixed-case name shared by most tests; lookups below spell it differently to show that letter
// case is ignored.
constexpr const char* kName = "Data\\Cartes\\map.qvl";
// DosAge puts the year in the top bits, so a later date gives a larger number: 2003 packs as 23 <<
// 25 and 2004 as 24 << 25. The cast to int32_t stays positive up to year 2043, since 2044 would
// give 64 << 25 = 2^31.
constexpr int32_t kOld = static_cast<int32_t>(DosAge(2003, 5, 1));
constexpr int32_t kNew = static_cast<int32_t>(DosAge(2004, 2, 9));

class MultiDatTest : public VfsTest {
 protected:
  // OpenFile's result is dereferenced without a check, so this relies on OpenFile throwing for a
  // missing name rather than returning null. `table` receives the table that served the file.
  std::string Read(std::string_view name, TSuperDataFatComponent** table = nullptr) {
    return StreamBytes(*multi_dat_->OpenFile(name, table));
  }

  // A manager of its own: the process-wide one is left alone.
  TObjectPtr<TNewMultiDat> multi_dat_{new TNewMultiDat()};
};

// Covers the three orderings of two ages: a tie goes to the second table added, otherwise the
// larger age wins whichever table came first.
TEST_F(MultiDatTest, TheNewestCopyWinsAndTiesGoToTheTableAddedLast) {
  struct TCase {
    const char* label;
    int32_t first_age;
    int32_t second_age;
    const char* expected;
  };
  const TCase cases[] = {
      {"equal ages", kOld, kOld, "second"},
      {"first newer", kNew, kOld, "first"},
      {"second newer", kOld, kNew, "second"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.label);
    // Both archives are rewritten in each round under the same file names, so every case sees only
    // its own ages and contents.
    TObjectPtr<TDataBigFile> first = MakeArchive("first.dat", {{kName, "first", test.first_age}});
    TObjectPtr<TDataBigFile> second = MakeArchive("second.dat", {{kName, "second", test.second_age}});
    // A fresh manager per case keeps tables from earlier rounds out of the lookup.
    TObjectPtr<TNewMultiDat> multi_dat(new TNewMultiDat());
    multi_dat->AddTable(first->GetFatComponent());
    multi_dat->AddTable(second->GetFatComponent());
    TSuperDataFatComponent* table = nullptr;
    // The name is spelt in another letter case than the stored one, and `table` must point at the
    // winning archive's table.
    EXPECT_EQ(StreamBytes(*multi_dat->OpenFile("data\\cartes\\MAP.QVL", &table)), test.expected);
    EXPECT_EQ(table,
              std::string(test.expected) == "first" ? first->GetFatComponent() : second->GetFatComponent());
    // The reported age is the winner's, which is the larger of the two.
    EXPECT_EQ(multi_dat->GetFileAge(kName), std::max(test.first_age, test.second_age));
  }
}

TEST_F(MultiDatTest, AnEmptyEntryInANewerArchiveHidesTheFile) {
  TObjectPtr<TDataBigFile> older =
      MakeArchive("older.dat", {{kName, "old bytes", kOld}, {"keep.txt", "kept", kOld}});
  // The fourth field makes a deletion entry with no content; at kNew it is newer than the kOld
  // copy, so that copy is hidden.
  TObjectPtr<TDataBigFile> newer = MakeArchive("newer.dat", {{kName, "", kNew, true}});
  multi_dat_->AddTable(older->GetFatComponent());
  multi_dat_->AddTable(newer->GetFatComponent());
  EXPECT_FALSE(multi_dat_->HasFile(kName));
  // A hidden name reports age -1 and cannot be opened, just like a name that was never stored.
  EXPECT_EQ(multi_dat_->GetFileAge(kName), -1);
  EXPECT_THROW(multi_dat_->OpenFile(kName), EPlatformError);
  // Only the name carried by the deletion entry is hidden; other entries of the older archive stay
  // visible.
  EXPECT_TRUE(multi_dat_->HasFile("keep.txt"));

  // A deletion older than the copy deletes nothing.
  TObjectPtr<TNewMultiDat> reversed(new TNewMultiDat());
  // The deletion is one step older than the copy, so the copy wins on age even though the
  // deletion's table is added first.
  TObjectPtr<TDataBigFile> stale = MakeArchive("stale.dat", {{kName, "", kOld - 1, true}});
  reversed->AddTable(stale->GetFatComponent());
  reversed->AddTable(older->GetFatComponent());
  EXPECT_EQ(StreamBytes(*reversed->OpenFile(kName)), "old bytes");
}

// A .wav name is expected to be found through a generated .ogg: for boom.wav the manager looks for
// zzGen_N\boomLodN.ogg under the same folder.
TEST_F(MultiDatTest, FileExistsByKindFindsGeneratedOggForWav) {
  TObjectPtr<TDataBigFile> archive =
      MakeArchive("sound.dat", {{"Data\\Son\\zzGen_0\\boomLod0.ogg", "ogg", kOld},
                                {"Data\\Son\\zzGen_1\\bangLod1.ogg", "ogg", kOld},
                                {"zzGen_0\\topLod0.ogg", "ogg", kOld},
                                {"Data\\Son\\zzGen_0\\plopLod0.ogg", "ogg", kOld}});
  multi_dat_->AddTable(archive->GetFatComponent());
  struct TCase {
    const char* name;
    bool expected;
  };
  // Each .wav case has an .ogg stored for it, and bang.WAV shows the extension is matched without
  // regard to case. plop.txt is false although plopLod0.ogg exists, because only .wav names take
  // this path.
  const TCase cases[] = {
      {"Data\\Son\\boom.wav", true},  {"Data\\Son\\bang.WAV", true},  {"top.wav", true},
      {"Data\\Son\\plop.txt", false}, {"Data\\Son\\none.wav", false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    // None of the names is stored as written, so HasFile is false in every case and only
    // FileExistsByKind finds the generated form.
    EXPECT_FALSE(multi_dat_->HasFile(test.name));
    EXPECT_EQ(multi_dat_->FileExistsByKind(test.name), test.expected);
  }
}

TEST_F(MultiDatTest, FileExistsByKindAsksTheQvlLoaderForTheOtherName) {
  TObjectPtr<TDataBigFile> archive = MakeArchive("qvl.dat", {{"Data\\zzGen\\unit.qvlBin", "bin", kOld}});
  multi_dat_->AddTable(archive->GetFatComponent());
  // With no alternative name source installed, the .qvl name has nothing to map to and is not
  // found.
  EXPECT_FALSE(multi_dat_->FileExistsByKind("Data\\unit.qvl"));
  // The source returns the stored name for any input, so the result depends only on whether
  // FileExistsByKind consults it.
  SetQVLAlternativeNameSource([](std::string_view) { return std::string("Data\\zzGen\\unit.qvlBin"); });
  EXPECT_TRUE(multi_dat_->FileExistsByKind("Data\\unit.qvl"));
  // Names ending in QVLnoZZGEN, in any letter case, also go through the source.
  EXPECT_TRUE(multi_dat_->FileExistsByKind("Data\\unit.QVLnoZZGEN"));
  // A .txt name does not consult the source, even though this source would answer with a stored
  // name.
  EXPECT_FALSE(multi_dat_->FileExistsByKind("Data\\unit.txt"));
  // The source is process-wide; clearing it keeps later tests unaffected.
  SetQVLAlternativeNameSource(nullptr);
}

TEST_F(MultiDatTest, OpenFileOfAMissingNameRaisesAnErrorNamingIt) {
  TObjectPtr<TDataBigFile> archive = MakeArchive("one.dat", {{kName, "x", kOld}});
  multi_dat_->AddTable(archive->GetFatComponent());
  try {
    multi_dat_->OpenFile("Data\\absent.qvl");
    FAIL() << "no error";
  } catch (const EPlatformError& error) {
    // The message must contain the missing name exactly as it was passed in.
    EXPECT_NE(std::string(error.what()).find("Data\\absent.qvl"), std::string::npos) << error.what();
  }
}

// Both kinds of table list the same names for masks spelt with "/" and
// for names holding characters that mean something in a regular expression.
TEST_F(MultiDatTest, ListingsTakeEitherSeparatorAndLiteralCharacters) {
  // The third name holds [, ], + and { }, which would change the meaning of a regular expression
  // if the mask were turned into one without escaping.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Data\\Cartes\\a.qvl", "a"}, {"Data\\Cartes\\b.txt", "b"}, {"Data\\c[1]+{2}.qvl", "c"}};
  std::vector<TFileSpec> archived;
  for (const auto& [name, bytes] : files) {
    // Each file is written both to disk and into the archive, so both kinds of table hold the same
    // names.
    WriteDiskFile(name, bytes);
    archived.push_back({name, bytes, kOld});
  }
  TObjectPtr<TDataBigFile> archive = MakeArchive("a.dat", archived);
  struct TTable {
    const char* name;
    TSuperDataFatComponent* table;
  };
  // The disk root ends in "/", which listing must not turn into a doubled separator in the names
  // it reports.
  TObjectPtr<TDataFatComponent_RealDisk> disk(new TDataFatComponent_RealDisk(dir_.path() + "/"));
  const TTable tables[] = {{"folder on disk, root ending in /", disk.get()},
                           {"archive", archive->GetFatComponent()}};
  struct TCase {
    const char* mask;
    bool recursive;
    std::vector<std::string> expected;
  };
  // The last mask, listed recursively, must take "[" literally, so only c[1]+{2}.qvl matches.
  const TCase cases[] = {
      {"Data/Cartes/*.qvl", false, {"Data\\Cartes\\a.qvl"}},
      {"Data\\Cartes\\*.txt", false, {"Data\\Cartes\\b.txt"}},
      {"Data/c[1]+{2}.qvl", false, {"Data\\c[1]+{2}.qvl"}},
      {"Data/*[1*", true, {"Data\\c[1]+{2}.qvl"}},
  };
  for (const TTable& table : tables) {
    for (const TCase& test : cases) {
      SCOPED_TRACE(std::string(table.name) + ": " + test.mask);
      TObjectPtr<TNewStringList> names(new TNewStringList());
      table.table->ListFiles(*names, test.mask, test.recursive);
      std::vector<std::string> listed;
      // Names are upper-cased before comparing, so differences of letter case between the two
      // kinds of table do not count; order still does.
      for (int i = 0; i < names->Count(); ++i) listed.push_back(UpperAscii(names->Get(i)));
      std::vector<std::string> expected;
      for (const std::string& name : test.expected) expected.push_back(UpperAscii(name));
      EXPECT_EQ(listed, expected);
    }
  }
}

TEST_F(MultiDatTest, ArchivesAndFoldersAnswerTogether) {
  // The disk copy is dated 2010 and is newer than the archive's 2003 copy.
  WriteDiskFile("Data\\Cartes\\map.qvl", "disk bytes", DosAge(2010, 1, 1));
  WriteDiskFile("Disk\\only.txt", "only on disk");
  TObjectPtr<TDataBigFile> archive =
      MakeArchive("a.dat", {{kName, "archive bytes", kOld}, {"Arch\\x.txt", "x", kOld}});
  // Unlike the listing test, this root has no trailing separator.
  TObjectPtr<TDataFatComponent_RealDisk> disk(new TDataFatComponent_RealDisk(dir_.path()));
  multi_dat_->AddTable(disk.get());
  multi_dat_->AddTable(archive->GetFatComponent());

  // The disk copy is newer although its table came first.
  EXPECT_EQ(Read(kName), "disk bytes");
  // The name is served by the disk table, so it does not count as being in an archive.
  EXPECT_FALSE(multi_dat_->IsInArchive(kName));
  EXPECT_TRUE(multi_dat_->IsInArchive("Arch\\x.txt"));
  EXPECT_EQ(multi_dat_->GetFileAge(kName), static_cast<int32_t>(DosAge(2010, 1, 1)));
  // FolderExists answers for folders that exist only in the archive ("Arch") and only on disk
  // ("Disk").
  EXPECT_TRUE(multi_dat_->FolderExists("Arch"));
  EXPECT_TRUE(multi_dat_->FolderExists("Disk"));
  EXPECT_FALSE(multi_dat_->FolderExists("Nowhere"));

  // Archives only: the folder on disk reports nothing.
  MultiDat().SetArchivesOnly(true);
  EXPECT_EQ(Read(kName), "archive bytes");
  EXPECT_FALSE(multi_dat_->HasFile("Disk\\only.txt"));
  EXPECT_FALSE(multi_dat_->FolderExists("Disk"));
  // Archives-only mode is switched off again so later tests see folders on disk.
  MultiDat().SetArchivesOnly(false);
  EXPECT_TRUE(multi_dat_->HasFile("Disk\\only.txt"));
}

TEST_F(MultiDatTest, EveryReadIsNotified) {
  TObjectPtr<TDataBigFile> archive = MakeArchive("n.dat", {{kName, "bytes", kOld}});
  multi_dat_->AddTable(archive->GetFatComponent());
  // Static so the lambda, which captures nothing, can write it; it is cleared because a static
  // keeps its value across repeated runs.
  static std::string notified;
  notified.clear();
  SetFileReadNotification([](std::string_view name, const TXanMemoryStream& stream, TSuperDataFatComponent*) {
    notified = std::string(name) + "=" + StreamBytes(stream);
  });
  Read(kName);
  // The hook is removed before the check, so a failing expectation still leaves it unset for other
  // tests.
  SetFileReadNotification(nullptr);
  EXPECT_EQ(notified, std::string(kName) + "=bytes");
}

}  // namespace
}  // namespace xan::testing

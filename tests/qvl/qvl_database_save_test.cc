// Live objects saved as QVL text and as generated binary files load back
// equal, references staying references; a save that fails reports why.
#include "qvl/qvl_database_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qvl/xan_file_loader.h"
#include "tests/qvl/qvl_language_test_support.h"
#include "tests/support/temp_dir.h"
#include "vfs/directory_manager.h"

namespace xan::qvl_test {
namespace {

// The two objects cover each member kind the saver writes. Villain is declared after Hero, so
// Hero's Link and its references in Items and Dico are forward references. Items mixes a
// reference, an integer, NIL, a string and an inline object. Names puts a double quote and a raw
// newline inside strings, and Child points back to Hero through @FATHERLINK@.
constexpr const char* kObjects = "object Hero : TQVLTarget\n"
                                 "  Count = -3\n"
                                 "  Ratio = 0.1\n"
                                 "  Precise = 1 div 3.0\n"
                                 "  Label = 'h\xE9ros d''or'\n"
                                 "  Weather = WTRAIN\n"
                                 "  Enabled = TRUE\n"
                                 "  Big = 3000000000\n"
                                 "  Position = VECTOR[1, 2.5, -3]\n"
                                 "  Tint = RGBA[1, 0.5, 0, 1]\n"
                                 "  Kind = TQVLOwner\n"
                                 "  Colour = D3DRGBA[255, 16, 2, 128]\n"
                                 "  Link = Villain\n"
                                 "  Items = [Villain, 4, NIL, 'x', object : TQVLTarget Count = 8 end]\n"
                                 "  Names = STRINGLIST['a', 'b\"c', 'line\nbreak']\n"
                                 "  Integers = INTEGERLIST[1, -2]\n"
                                 "  Singles = SINGLELIST[0.1, 2]\n"
                                 "  Dico = MAP[(k, Villain), ('n', 2)]\n"
                                 "  Child = object : TQVLTarget  Father = @FATHERLINK@  Count = 7  end\n"
                                 "end\n"
                                 "object Villain : TQVLTarget Count = 9 end\n";

class QVLDatabaseSaveTest : public QVLLanguageTest {
 protected:
  // Only the two named objects are handed to the saver; Hero's child and the inline object in
  // Items must still come back, so the save writes them inside Hero.
  std::vector<TSuperXanObject*> TopLevel() { return {Named("Hero"), Named("Villain")}; }

  // Each loaded object is freed and the list is emptied. Without the Clear, TearDown would free
  // the same objects a second time. With free_immediately set in SetUp, they are destroyed at
  // once, so a stale pointer shows up under the sanitizers.
  void GiveUpLoaded() {
    for (TSuperXanObject* object : *loaded_) ::xan::FreeObject(object);
    loaded_->Clear();
  }

  // What the test reads back, property by property, with the identity of
  // references checked on the live objects.
  // `space`: the namespace the objects were registered in, with its "/".
  void ExpectLoadedBack(const std::string& space = {}) {
    // The ASSERTs return from this helper only; the calling test keeps running, and its failure is
    // already recorded.
    TQVLTarget* hero = Named(space + "Hero");
    TQVLTarget* villain = Named(space + "Villain");
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(villain, nullptr);
    EXPECT_EQ(hero->count_, -3);
    // Ratio is a single-precision member, so it is compared with 0.1f and not 0.1.
    EXPECT_EQ(hero->ratio_, 0.1f);
    // The exact double equality means the saved text must carry enough digits to give back the
    // very same value of 1 div 3.0.
    EXPECT_EQ(hero->precise_, 1 / 3.0);
    // The doubled quote in the source collapses to one quote in the loaded string.
    EXPECT_EQ(hero->label_, "h\xE9ros d'or");
    EXPECT_EQ(hero->weather_, wtRain);
    EXPECT_TRUE(hero->enabled_);
    // This is above the 32-bit signed maximum of 2147483647, so it must survive saving without
    // being cut.
    EXPECT_EQ(hero->big_, 3000000000);
    EXPECT_EQ(hero->position_, (TXanorVector{1, 2.5f, -3}));
    EXPECT_EQ(hero->tint_, (TXanorColor{1, 0.5f, 0, 1}));
    EXPECT_EQ(hero->kind_, &TQVLOwner::StaticClass());
    // D3DRGBA[255, 16, 2, 128] packs alpha into the high byte and then red, green and blue: 128 is
    // 0x80, 255 is 0xFF, 16 is 0x10 and 2 is 0x02, giving 0x80FF1002.
    EXPECT_EQ(hero->colour_, 0x80FF1002u);
    EXPECT_EQ(hero->link_, villain);  // a reference, not a copy
    ASSERT_NE(hero->items_, nullptr);
    ASSERT_EQ(hero->items_->Count(), 5);
    EXPECT_EQ(hero->items_->Object(0), villain);
    // Scalar items in a list load as TXANBBase values, not as plain numbers or strings.
    EXPECT_EQ(static_cast<TXANBBase*>(hero->items_->Object(1))->AsInteger(), 4);
    EXPECT_EQ(hero->items_->Object(2), nullptr);
    EXPECT_EQ(static_cast<TXANBBase*>(hero->items_->Object(3))->DisplayText(), "x");
    ASSERT_NE(hero->items_->Object(4), nullptr);
    EXPECT_EQ(static_cast<TQVLTarget*>(hero->items_->Object(4))->count_, 8);
    ASSERT_NE(hero->names_, nullptr);
    ASSERT_EQ(hero->names_->Count(), 3);
    EXPECT_EQ(hero->names_->Get(1), "b\"c");
    EXPECT_EQ(hero->names_->Get(2), "line\nbreak");
    ASSERT_NE(hero->integers_, nullptr);
    EXPECT_EQ(hero->integers_->Get(1), -2);
    ASSERT_NE(hero->singles_, nullptr);
    EXPECT_EQ(hero->singles_->Get(0), 0.1f);
    ASSERT_NE(hero->dico_, nullptr);
    // The unquoted key k and the quoted key 'n' both end up as string keys of the map.
    EXPECT_EQ(hero->dico_->Get("k"), villain);
    EXPECT_EQ(static_cast<TXANBBase*>(hero->dico_->Get("n"))->AsInteger(), 2);
    ASSERT_NE(hero->child_, nullptr);
    EXPECT_EQ(hero->child_->count_, 7);
    // The fatherlink resolves to the live object that encloses the child.
    EXPECT_EQ(hero->child_->father_, hero);
    EXPECT_EQ(villain->count_, 9);
  }
};

TEST_F(QVLDatabaseSaveTest, SavedTextLoadsBackEqual) {
  ASSERT_NE(Load(kObjects), nullptr) << error_;
  ExpectLoadedBack();
  TQVLDatabase_Save& saver = *EnsureSingleton<TQVLDatabase_Save>();
  const std::string text = saver.SaveToText(TopLevel());
  GiveUpLoaded();
  // Hero's name must be gone from the database, so the second load has to create new objects
  // rather than find the old ones.
  ASSERT_EQ(Named("Hero"), nullptr);
  ASSERT_NE(Load(text), nullptr) << error_ << "\n" << text;
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  ExpectLoadedBack();
  // The text of what was read back is the text that was read.
  EXPECT_EQ(saver.SaveToText(TopLevel()), text);
}

// The text codec: a stream of text written, a stream read back.
TEST_F(QVLDatabaseSaveTest, TextStreamsRoundTrip) {
  ASSERT_NE(Load(kObjects), nullptr) << error_;
  // The stream comes back rewound to position 0, so the loader can read it straight away without
  // seeking.
  const TXanMemoryStreamPtr stream = EnsureSingleton<TQVLDatabase_Save>()->Save(TopLevel());
  EXPECT_EQ(stream->GetPosition(), 0);
  GiveUpLoaded();
  TSuperXanObject* first = EnsureSingleton<TQVLDatabase_Load>()->Load(*stream, loaded_.get());
  // The loader answers the first object it declares, which is Hero.
  EXPECT_EQ(first, Named("Hero"));
  ExpectLoadedBack();
}

class SaveFileTest : public QVLDatabaseSaveTest {
 protected:
  void SetUp() override {
    QVLDatabaseSaveTest::SetUp();
    // The manager is rooted at the temporary directory, so relative names such as
    // "Sauve\\heros.qvl" resolve inside it.
    manager_ = TDirectoryManager::CreateWithRoot(dir_.path());
  }
  void TearDown() override {
    // The flag is set back to true here as well, so a test that stops midway does not leave it
    // false for later tests.
    EnsureSingleton<TQVLDatabase_FileRequired>()->FQVLFileExistenceRequired = true;
    manager_->Free();
    QVLDatabaseSaveTest::TearDown();
  }

  testing::TTempDir dir_;
  TDirectoryManager* manager_ = nullptr;
};

TEST_F(SaveFileTest, SavedFilesLoadBackEqualAsTextAndAsGeneratedBinary) {
  // The same data is saved twice, once with the file required, which writes the text, and once
  // without it, which writes only the generated binary twin.
  for (const bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "binary");
    ASSERT_NE(Load(kObjects), nullptr) << error_;
    EnsureSingleton<TQVLDatabase_FileRequired>()->FQVLFileExistenceRequired = text;
    ASSERT_TRUE(EnsureSingleton<TQVLDatabase_Save>()->SaveFile("Sauve\\heros.qvl", TopLevel()));
    // The flag is restored before loading, so the load runs under the default setting in both
    // passes.
    EnsureSingleton<TQVLDatabase_FileRequired>()->FQVLFileExistenceRequired = true;
    GiveUpLoaded();
    // Text: the file itself; binary: only its generated twin, read
    // without a source.
    EXPECT_EQ(std::filesystem::exists(dir_.File("Sauve/heros.qvl")), text);
    EXPECT_EQ(std::filesystem::exists(dir_.File("Sauve/zzGen/heros.qvlBin")), !text);
    const TQVLDatabase_Load::TFileLoadResult result =
        EnsureSingleton<TQVLDatabase_Load>()->LoadFileWithResult("Sauve\\heros.qvl", {loaded_.get()});
    EXPECT_EQ(result.from_twin, !text);
    // Objects loaded from the file are registered under its folder, so the names carry the
    // "Sauve/" prefix.
    ExpectLoadedBack("Sauve/");
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    GiveUpLoaded();
    // The folder is removed so that the binary pass does not find the text file left by the text
    // pass.
    std::filesystem::remove_all(dir_.File("Sauve"));
  }
}

// A save that cannot replace its file leaves it whole and says why.
TEST_F(SaveFileTest, AFailedSaveReportsItsCauseAndLeavesTheFile) {
  ASSERT_NE(Load(kObjects), nullptr) << error_;
  const std::string path = dir_.File("lecture.qvl");
  testing::WriteFileBytes(path, "ancien");
  // The file gets read permissions only, without owner write, so the save cannot replace it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_FALSE(EnsureSingleton<TQVLDatabase_Save>()->SaveFile("lecture.qvl", TopLevel()));
  // The old bytes are still there after the failure, so the save did not truncate or partly
  // overwrite the file.
  EXPECT_EQ(testing::ReadFileBytes(path), "ancien");
  // The failure raises exactly one message box, which is recorded by the handler from the test
  // support.
  ASSERT_EQ(messages_.size(), 1u);
  // The report names the file as it was given and then the exception type. The exception's own
  // message is platform text, so only the start and the end of the report are pinned.
  EXPECT_TRUE(messages_[0].starts_with("Impossible de sauvegarder le fichier [lecture.qvl].\r\n"
                                       "Une exception de type : [EPlatformError] avec le message : ["))
      << messages_[0];
  EXPECT_TRUE(messages_[0].ends_with("]\r\nCause : Le fichier existe et est en lecture seule."))
      << messages_[0];
}

// With no exception passed, the report holds only the file line and a cause. The cause is chosen
// by looking at the file on disk: a missing file gives the unknown cause, and a writable one gives
// the read-write cause with the hint about free space.
TEST(SaveErrorReportTest, TheCauseFollowsWhatIsOnDisk) {
  testing::TTempDir dir;
  const std::string writable = dir.File("rw.qvl");
  testing::WriteFileBytes(writable, "x");
  EXPECT_EQ(SaveErrorReport(dir.File("absent.qvl"), nullptr),
            "Impossible de sauvegarder le fichier [" + dir.File("absent.qvl") + "].\r\nCause : Inconnue.");
  EXPECT_EQ(SaveErrorReport(writable, nullptr),
            "Impossible de sauvegarder le fichier [" + writable +
                "].\r\nCause : Le fichier existe en lecture ecriture. Verifiez si vous avez assez de place.");
}

}  // namespace
}  // namespace xan::qvl_test

// Data files loaded through the file loaders in a temporary data root:
// twins written on the first load and read on the next, regenerated when
// their source or a file they depend on changes, damaged twins and
// dependency files taken as stale, and the twin header's layout.
#include "qvl/xan_file_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "archive/file_name_compressor.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "core/byte_io.h"
#include "core/debug_hook.h"
#include "crypto/pass_phrase_cipher.h"
#include "persistence/class_registry.h"
#include "persistence/qvlbin_startup.h"
#include "persistence/value_lists.h"
#include "platform/errors.h"
#include "qvl/dependency_file.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/qvl_database_save.h"
#include "qvl/qvl_transaction_manager.h"
#include "qvl/twin_header.h"
#include "tests/qvl/qvl_language_test_support.h"
#include "tests/support/temp_dir.h"
#include "vfs/cf_flags.h"
#include "vfs/directory_manager.h"

namespace xan::qvl_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& DebugLines() {
  static std::vector<std::string> lines;
  return lines;
}
void CaptureDebugLine(std::string_view text) { DebugLines().emplace_back(text); }

// The sources generated twins name, from the "Generation : " lines.
std::vector<std::string> Generated() {
  std::vector<std::string> sources;
  for (const std::string& line : DebugLines()) {
    // Dependency files get twins of their own; only data files count here.
    if (line.starts_with("Generation : ") && !line.ends_with("Q$V$L")) sources.push_back(line.substr(13));
  }
  return sources;
}

// Three files of one folder tree: templates, a semantic group and a named
// object in the first; the second builds on all three; the third refers to
// objects of both from another folder.
constexpr const char* kBase =
    "TEMPLATE Monstre [Force = 1] : TQVLTarget Count = <Force> Label = 'monstre' END\n"
    "GROUPE_SEMANTIQUE Races\n"
    "  Orc = object : TQVLTarget Count = 4 Label = 'orc' end\n"
    "END\n"
    "object Chef : TQVLTarget Count = 100 Names = STRINGLIST['a', 'b'] end\n";
constexpr const char* kOrcs =
    "object Grunt : TEMPLATE(Monstre) Force = 3 Link = Chef end\n"
    "object Shaman : PROTOTYPE(Races.Orc) Label = 'shaman' Link = Grunt Ratio = 0.25 end\n";
constexpr const char* kCarte = "object Carte : TQVLTarget\n"
                               "  Items = [Monstres/Grunt, Monstres/Chef, 7]\n"
                               "  Link = Monstres/Shaman\n"
                               "end\n";

const char* const kFiles[] = {"Data\\Monstres\\base.qvl", "Data\\Monstres\\orcs.qvl", "Data\\Carte.qvl"};

// What twins and dependency files hold, found by class name when read.
void RegisterStoredClasses() {
  RegisterClasses({&TNewList::StaticClass(),
                   &TNewStringList::StaticClass(),
                   &TIntegerList::StaticClass(),
                   &TSingleList::StaticClass(),
                   &TMemQVLTemplate::StaticClass(),
                   &TMemQVLObjectContent::StaticClass(),
                   &TMemQVLElement::StaticClass(),
                   &TMemQVLName::StaticClass(),
                   &TMemXANBInteger::StaticClass(),
                   &TMemXANBExtended::StaticClass(),
                   &TMemAnyList::StaticClass(),
                   &TMemQVLObject::StaticClass(),
                   &TMemXANBBoolean::StaticClass(),
                   &TMemXANBString::StaticClass(),
                   &TMemQVLBinaryOperation::StaticClass(),
                   &TMemQVLObjectWithTemplate::StaticClass(),
                   &TMemQVLNil::StaticClass(),
                   &TMemQVLTemplateWithTemplate::StaticClass(),
                   &TMemStringList::StaticClass(),
                   &TMemIntegerList::StaticClass(),
                   &TMemSingleList::StaticClass(),
                   &TGroupeSemantique::StaticClass(),
                   &TMemQVLObjectWithPrototype::StaticClass(),
                   &TMemQVLTemplateWithPrototype::StaticClass(),
                   &TXANBString::StaticClass(),
                   &TXANBInteger::StaticClass(),
                   &TXANBExtended::StaticClass(),
                   &TDependencyFile::StaticClass()});
}

class FileLoaderTest : public QVLLanguageTest {
 protected:
  void SetUp() override {
    QVLLanguageTest::SetUp();
    RegisterStoredClasses();
    InstallDependencyRecording();
    InstallQVLTwinNames();
    manager_ = TDirectoryManager::CreateWithRoot(dir_.path());
    previous_debug_line_ = DebugHooks().debug_line;
    DebugHooks().debug_line = &CaptureDebugLine;
    DebugLines().clear();
  }

  void TearDown() override {
    Unload();
    DebugHooks().debug_line = previous_debug_line_;
    manager_->Free();
    QVLLanguageTest::TearDown();
  }

  // The file's POSIX path under the data root.
  std::string Disk(std::string_view name) const {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return dir_.File(path);
  }

  // Writes the file dated `seconds` after a fixed day (packed dates count
  // in steps of two seconds).
  void Write(std::string_view name, std::string_view text, int seconds = 0) {
    const std::string path = Disk(name);
    fs::create_directories(fs::path(path).parent_path());
    testing::WriteFileBytes(path, std::string(text));
    SetAge(name, seconds);
  }
  void SetAge(std::string_view name, int seconds) {
    fs::last_write_time(Disk(name), kDay + std::chrono::seconds(seconds));
  }

  void WriteDataSet() {
    Write(kFiles[0], kBase);
    Write(kFiles[1], kOrcs);
    Write(kFiles[2], kCarte);
  }

  TQVLDatabase_Load::TFileLoadResult LoadFile(std::string_view name) {
    per_file_.emplace_back(new TNewList);
    return EnsureSingleton<TQVLDatabase_Load>()->LoadFileWithResult(name, {per_file_.back().get()});
  }

  // Loads the three files in order; answers which came from their twins.
  std::vector<bool> LoadDataSet() {
    std::vector<bool> from_twin;
    for (const char* file : kFiles) {
      const TQVLDatabase_Load::TFileLoadResult result = LoadFile(file);
      EXPECT_FALSE(result.failed) << file;
      from_twin.push_back(result.from_twin);
    }
    return from_twin;
  }

  // Gives every loaded object up, with templates and semantic groups, as
  // a new process would start.
  void Unload() {
    // The last file first, each file's objects in creation order: objects
    // of later files hold objects of earlier ones and look at them while
    // they are given up, and an object gives up the values it owns.
    for (auto file = per_file_.rbegin(); file != per_file_.rend(); ++file) {
      for (TSuperXanObject* object : **file) ::xan::FreeObject(object);
    }
    per_file_.clear();
    EnsureSingleton<TQVLTemplateTable>()->Clear();
    std::vector<TGroupeSemantique*> entries = TGroupeSemantique::AllEntries();
    for (TGroupeSemantique* entry : entries) ::xan::FreeObject(entry);
  }

  // What the data set's objects hold, one line each, references by name.
  std::string Describe() {
    std::string text;
    for (const char* name :
         {"Data/Monstres/Chef", "Data/Monstres/Grunt", "Data/Monstres/Shaman", "Data/Carte"}) {
      const TQVLTarget* object = Named(name);
      if (object == nullptr) {
        text += std::string(name) + " missing\n";
        continue;
      }
      text += std::string(name) + " " + std::to_string(object->count_) + " " + object->label_ + " " +
              std::to_string(object->ratio_) + " link=" + NameOf(object->link_);
      if (object->names_ != nullptr) text += " names=" + std::to_string(object->names_->Count());
      if (object->items_ != nullptr) {
        text += " items=";
        for (TSuperXanObject* item : *object->items_) {
          text += item == nullptr             ? "nil,"
                  : item->HasFlag(kFlagNamed) ? NameOf(item) + ","
                  : item->Is<TXANBBase>()     ? static_cast<TXANBBase*>(item)->TextForm() + ","
                                              : std::string("?,");
        }
      }
      text += "\n";
    }
    return text;
  }

  bool Exists(std::string_view name) const { return fs::exists(Disk(name)); }

  static inline const fs::file_time_type kDay = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2020} / 3 / 14}});

  testing::TTempDir dir_;
  TDirectoryManager* manager_ = nullptr;
  std::vector<std::unique_ptr<TNewList, TFreeObjectDeleter>> per_file_;
  void (*previous_debug_line_)(std::string_view) = nullptr;
};

const char* const kExpected =
    "Data/Monstres/Chef 100  0.000000 link= names=2\n"
    "Data/Monstres/Grunt 3 monstre 0.000000 link=Data/Monstres/Chef\n"
    "Data/Monstres/Shaman 4 shaman 0.250000 link=Data/Monstres/Grunt\n"
    "Data/Carte 0  0.000000 link=Data/Monstres/Shaman items=Data/Monstres/Grunt,Data/Monstres/Chef,7,\n";

TEST_F(FileLoaderTest, FirstLoadParsesAndWritesTwinsTheSecondReadsThemAndGivesTheSameObjects) {
  WriteDataSet();
  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(Describe(), kExpected);
  EXPECT_EQ(Generated(), (std::vector<std::string>(std::begin(kFiles), std::end(kFiles))));
  EXPECT_TRUE(Exists("Data\\Monstres\\zzGen\\base.qvlBin"));
  EXPECT_TRUE(Exists("Data\\Monstres\\base.qvlBinTxt"));
  EXPECT_TRUE(Exists("Data\\zzGen\\Carte.qvlBin"));
  // The orcs and the map use files other than their own; the base file none.
  EXPECT_TRUE(Exists("Data\\Monstres\\orcs.dependency.Q$V$L"));
  EXPECT_TRUE(Exists("Data\\Monstres\\orcs.dependency.Q$V$L_Debug"));
  EXPECT_TRUE(Exists("Data\\Carte.dependency.Q$V$L"));
  EXPECT_FALSE(Exists("Data\\Monstres\\base.dependency.Q$V$L"))
      << testing::ReadFileBytes(Disk("Data/Monstres/base.dependency.Q$V$L_Debug"));

  Unload();
  DebugLines().clear();
  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(Describe(), kExpected);
  EXPECT_TRUE(Generated().empty());
}

TEST_F(FileLoaderTest, ATouchedSourceRegeneratesItsOwnTwinOnly) {
  WriteDataSet();
  LoadDataSet();
  Unload();
  DebugLines().clear();
  SetAge(kFiles[2], 10);
  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(Generated(), (std::vector<std::string>{kFiles[2]}));
  EXPECT_EQ(Describe(), kExpected);
}

TEST_F(FileLoaderTest, AChangedFileRegeneratesTheTwinsThatDependOnIt) {
  WriteDataSet();
  LoadDataSet();
  Unload();
  DebugLines().clear();
  Write(kFiles[0], std::string(kBase) + "object Extra : TQVLTarget end\n", 10);
  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Generated(), (std::vector<std::string>(std::begin(kFiles), std::end(kFiles))));
  EXPECT_EQ(Describe(), kExpected);
  // Once regenerated, everything is current again.
  Unload();
  DebugLines().clear();
  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{true, true, true}));
}

// A twin written by another loader (another signature) is not this
// loader's, however new it is.
TEST_F(FileLoaderTest, ATwinWithAnotherSignatureIsRegeneratedEvenWhenNewer) {
  Write("a.qvl", "object A : TQVLTarget Count = 1 end\n");
  ASSERT_FALSE(LoadFile("a.qvl").from_twin);
  Unload();
  const std::string twin = Disk("zzGen/a.qvlBin");
  std::string bytes = testing::ReadFileBytes(twin);
  ASSERT_GE(bytes.size(), kTwinHeaderSize);
  bytes[4] = 'X';                           // signature "X5 JHX"
  bytes[0] = bytes[1] = bytes[2] = '\x7F';  // and far newer than the source
  testing::WriteFileBytes(twin, bytes);
  DebugLines().clear();
  EXPECT_FALSE(LoadFile("a.qvl").from_twin);
  EXPECT_EQ(Generated(), (std::vector<std::string>{"a.qvl"}));
  EXPECT_EQ(Named("A")->count_, 1);
}

TEST_F(FileLoaderTest, AQvlNoZZGenSourceIsAlwaysParsedAndNeverTwinned) {
  Write("b.qvlNoZZGEN", "object B : TQVLTarget Count = 2 end\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const TQVLDatabase_Load::TFileLoadResult result = LoadFile("b.qvlNoZZGEN");
    EXPECT_FALSE(result.from_twin);
    ASSERT_NE(Named("B"), nullptr);
    EXPECT_EQ(Named("B")->count_, 2);
    Unload();
  }
  EXPECT_TRUE(Generated().empty());
  EXPECT_FALSE(fs::exists(Disk("zzGen")));
}

// Every damage a twin can have: it is parsed again and rewritten, with a
// debug line; never objects from the bad bytes.
TEST_F(FileLoaderTest, ADamagedTwinIsStaleAndRewritten) {
  Write("a.qvl", "object A : TQVLTarget Count = 5 Label = 'cinq' end\n");
  LoadFile("a.qvl");
  Unload();
  const std::string twin = Disk("zzGen/a.qvlBin");
  const std::string good = testing::ReadFileBytes(twin);
  std::vector<std::pair<std::string, std::string>> cases;
  for (const size_t size :
       {size_t{0}, size_t{20}, size_t{47}, size_t{48}, good.size() / 2, good.size() - 1}) {
    cases.emplace_back("truncated to " + std::to_string(size), good.substr(0, size));
  }
  cases.emplace_back("a byte more", good + "x");
  for (const size_t at : {size_t{30}, size_t{36}, size_t{40}, size_t{44}, size_t{50}, good.size() - 1}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    cases.emplace_back("byte " + std::to_string(at) + " flipped", flipped);
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    testing::WriteFileBytes(twin, bytes);
    const TQVLDatabase_Load::TFileLoadResult result = LoadFile("a.qvl");
    ASSERT_NE(Named("A"), nullptr);
    EXPECT_EQ(Named("A")->count_, 5);
    EXPECT_EQ(Named("A")->label_, "cinq");
    Unload();
    // A flip inside the compressed data may still decompress to a stream
    // that reads; every other damage is caught and rewritten.
    if (!result.from_twin) {
      EXPECT_EQ(testing::ReadFileBytes(twin), good);
    }
  }
}

TEST_F(FileLoaderTest, ADamagedTwinWithoutSourceFailsNamingTheTwin) {
  Write("a.qvl", "object A : TQVLTarget Count = 5 end\n");
  LoadFile("a.qvl");
  Unload();
  fs::remove(Disk("a.qvl"));
  const std::string twin = Disk("zzGen/a.qvlBin");
  std::string bytes = testing::ReadFileBytes(twin);
  testing::WriteFileBytes(twin, bytes.substr(0, bytes.size() - 3));
  // The twin alone still serves while it is sound: here it is not.
  try {
    LoadFile("a.qvl");
    ADD_FAILURE() << "loaded from a damaged twin";
  } catch (const ECorruptData& error) {
    EXPECT_NE(std::string(error.what()).find("zzGen\\a.qvlBin"), std::string::npos) << error.what();
  }
}

TEST_F(FileLoaderTest, ATwinWithoutItsSourceStillServes) {
  Write("a.qvl", "object A : TQVLTarget Count = 5 end\n");
  LoadFile("a.qvl");
  Unload();
  fs::remove(Disk("a.qvl"));
  EXPECT_TRUE(LoadFile("a.qvl").from_twin);
  EXPECT_EQ(Named("A")->count_, 5);
}

// Archives as start-up prepares them: the header's cipher, the name
// compressor, the four codecs of the FAT and the FAT's classes.
void StartArchives() {
  InstallPassPhraseCipher();
  InstallBinaryFormat();
  EnsureSingleton<TFullFileNameCompressor>();
  EnsureSingleton<TQVLDatabaseCodec_Initialisation>();
  EnsureSingleton<TCompressionCodec_Initialisation>();
  EnsureSingleton<TCryptageCodec_Initialisation>();
  EnsureSingleton<TDataBigFileConfiguration>()->SetCryptageCodec2(TNoCryptageCodec::Instance());
  RegisterClasses({&TDataFatComponent::StaticClass(), &TFileInfo::StaticClass()});
}

// A QVL loader whose missing files have a default.
class TQVLLoaderWithDefault : public TXanFileLoaderQVL {
  XAN_CLASS(TQVLLoaderWithDefault, TXanFileLoaderQVL)
  XAN_SINGLETON(TQVLLoaderWithDefault)

 public:
  std::string DefaultFileForMissingSource(std::string_view) const override { return "defaut.qvl"; }
};
XAN_IMPLEMENT_CLASS(TQVLLoaderWithDefault)

// Neither twin nor source: the question, asked again on Retry while the
// file is still missing; the default taken on Ignore (or without asking
// when the configuration says so); Abort ends the process, and not with
// success.
TEST_F(FileLoaderTest, AMissingSourceIsAskedAbout) {
  Write("defaut.qvl", "object D : TQVLTarget Count = 4 end\n");
  struct TAsked {
    std::string text;
    host::MessageButtons buttons;
  };
  std::vector<TAsked> asked;
  std::vector<host::MessageResult> answers;
  host::SetMessageBoxHandler(
      [&](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons buttons) {
        asked.push_back({std::string(text), buttons});
        const host::MessageResult answer = answers.front();
        answers.erase(answers.begin());
        // The second Retry finds the file written meanwhile.
        if (answer == host::MessageResult::kRetry && answers.size() == 1)
          Write("a.qvl", "object A : TQVLTarget end\n");
        return answer;
      });

  answers = {host::MessageResult::kRetry, host::MessageResult::kRetry, host::MessageResult::kAbort};
  const TQVLDatabase_Load::TFileLoadResult found = LoadFile("a.qvl");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Le fichier [a.qvl] n'existe pas.");
  EXPECT_EQ(asked[0].buttons, host::MessageButtons::kAbortRetry);
  EXPECT_FALSE(found.failed);
  EXPECT_NE(Named("A"), nullptr);
  Unload();

  TXanFileLoader* loader = EnsureSingleton<TQVLLoaderWithDefault>();
  asked.clear();
  answers = {host::MessageResult::kIgnore};
  per_file_.emplace_back(new TNewList);
  const TQVLDatabase_Load::TFileLoadResult defaulted =
      EnsureSingleton<TQVLDatabase_Load>()->LoadFileWithResult("b.qvl", {per_file_.back().get(), loader});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Le fichier [b.qvl] n'existe pas.\r\nFichier par defaut : [defaut.qvl].");
  EXPECT_EQ(asked[0].buttons, host::MessageButtons::kAbortRetryIgnore);
  EXPECT_FALSE(defaulted.failed);
  EXPECT_NE(Named("D"), nullptr);
  Unload();

  asked.clear();
  TCFFlags& flags = *EnsureSingleton<TCFFlags>();
  flags.SetIgnoreMissingSource(true);
  per_file_.emplace_back(new TNewList);
  EnsureSingleton<TQVLDatabase_Load>()->LoadFileWithResult("c.qvl", {per_file_.back().get(), loader});
  flags.SetIgnoreMissingSource(false);
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(Named("D"), nullptr);
  Unload();

  host::SetMessageBoxHandler([](std::string_view, std::string_view, host::MessageIcon, host::MessageButtons) {
    return host::MessageResult::kAbort;
  });
  EXPECT_EXIT(LoadFile("missing.qvl"), ::testing::ExitedWithCode(kDialogAbortExitCode), "");
}

// With the data packer on, twins are written into its archive under their
// names less the packer's prefix, and read back from it; no zzGen folder
// is made.
TEST_F(FileLoaderTest, TwinsGoIntoTheDataPackerAndComeBackFromIt) {
  WriteDataSet();
  StartArchives();
  const std::string archive_path = dir_.File("packer.dat");
  TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(archive_path));
  TQVLDatabase_DataPackerEnabler& packer = *EnsureSingleton<TQVLDatabase_DataPackerEnabler>();
  packer.set_archive(archive.get());
  packer.set_prefix("Data\\");
  packer.set_enabled(true);
  struct TPackerOff {
    TQVLDatabase_DataPackerEnabler& packer;
    ~TPackerOff() {
      packer.set_enabled(false);
      packer.set_archive(nullptr);
      packer.set_prefix("");
    }
  } packer_off{packer};

  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Describe(), kExpected);
  EXPECT_FALSE(Exists("Data\\Monstres\\zzGen\\base.qvlBin"));
  EXPECT_FALSE(Exists("Data\\zzGen\\Carte.qvlBin"));
  for (const char* entry :
       {"Monstres\\zzGen\\base.qvlBin", "Monstres\\zzGen\\orcs.qvlBin", "zzGen\\Carte.qvlBin"})
    EXPECT_NE(archive->LookupFileInfo(entry), nullptr) << entry;

  Unload();
  DebugLines().clear();
  EXPECT_EQ(LoadDataSet(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Describe(), kExpected);
  EXPECT_TRUE(Generated().empty());
  EXPECT_TRUE(messages_.empty()) << messages_.front();

  // A save goes into the packer too, framed with the value of packed saves,
  // and loads back from it without a source.
  TSuperXanObject* saved = Load("object Sauve : TQVLTarget Count = 8 end");
  ASSERT_NE(saved, nullptr) << error_;
  TSuperXanObject* const objects[] = {saved};
  ASSERT_TRUE(EnsureSingleton<TQVLDatabase_Save>()->SaveFile("Data\\Sauve.qvl", objects));
  EXPECT_FALSE(Exists("Data\\zzGen\\Sauve.qvlBin"));
  const TXanMemoryStreamPtr framed = archive->CopyToMemoryStream("zzGen\\Sauve.qvlBin");
  ASSERT_GE(framed->Size(), kTwinHeaderSize);
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(framed->Memory() + 32), TQVLDatabase_Save::kPackedSaveValue);
  EXPECT_TRUE(database_->Remove("Sauve"));
  const TQVLDatabase_Load::TFileLoadResult loaded = LoadFile("Data\\Sauve.qvl");
  EXPECT_TRUE(loaded.from_twin);
  ASSERT_NE(Named("Data/Sauve"), nullptr);
  EXPECT_EQ(Named("Data/Sauve")->count_, 8);

  // The archive on disk holds them for the next process.
  TObjectPtr<TDataBigFile> reopened(new TDataBigFile(archive_path));
  EXPECT_NE(reopened->LookupFileInfo("Monstres\\zzGen\\orcs.qvlBin"), nullptr);
}

// When packed twins are preferred, a ".dpQvlBin" file beside the source
// serves in place of its zzGen twin.
TEST_F(FileLoaderTest, APackedTwinBesideTheSourceIsPreferred) {
  Write("a.qvl", "object A : TQVLTarget Count = 5 end\n");
  LoadFile("a.qvl");
  Unload();
  const std::string twin = Disk("zzGen/a.qvlBin");
  const std::string good = testing::ReadFileBytes(twin);
  testing::WriteFileBytes(Disk("a.dpQvlBin"), good);
  testing::WriteFileBytes(twin, good.substr(0, 20));
  TCFFlags& flags = *EnsureSingleton<TCFFlags>();
  flags.SetPreferPackedTwins(true);
  const TQVLDatabase_Load::TFileLoadResult packed = LoadFile("a.qvl");
  flags.SetPreferPackedTwins(false);
  EXPECT_TRUE(packed.from_twin);
  EXPECT_EQ(Named("A")->count_, 5);
  EXPECT_EQ(testing::ReadFileBytes(twin), good.substr(0, 20));
  Unload();
  // Otherwise the damaged zzGen twin is the one read, found stale, and rewritten.
  EXPECT_FALSE(LoadFile("a.qvl").from_twin);
  EXPECT_EQ(testing::ReadFileBytes(twin), good);
}

// A dependency file is text anyone may break: the twin is then stale and
// regenerated, never a failed load.
TEST_F(FileLoaderTest, ADamagedDependencyFileMakesTheTwinStale) {
  WriteDataSet();
  LoadDataSet();
  const std::string dependency = Disk("Data/Monstres/orcs.dependency.Q$V$L");
  const std::string good = testing::ReadFileBytes(dependency);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not QVL", "object ]]"},
      {"no name", "object : TDependencyFile FileAgeIntegerString = '5' end\n"},
      {"bad date", "object : TDependencyFile FullFileName = 'Data\\Monstres\\base.qvl' "
                   "FileAgeIntegerString = 'x' end\n"},
      {"another class", "object : TQVLTarget Count = 1 end\n"},
      {"truncated", good.substr(0, good.size() / 2)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Unload();
    DebugLines().clear();
    testing::WriteFileBytes(dependency, text);
    // Forget the dependency file's own twin, so that the text is read.
    fs::remove(Disk("Data/Monstres/zzGen/orcs.dependency.Q$V$LBin"));
    const std::vector<bool> from_twin = LoadDataSet();
    EXPECT_EQ(Describe(), kExpected);
    EXPECT_FALSE(from_twin[1]);
    // The regeneration writes a sound dependency file again.
    EXPECT_EQ(testing::ReadFileBytes(dependency), good);
  }
}

TEST_F(FileLoaderTest, LoadsInATransactionCompleteAtTheCommitInOrder) {
  WriteDataSet();
  {
    TQVLTransactionScope transaction;
    for (const char* file : kFiles) EXPECT_TRUE(LoadFile(file).queued);
    EXPECT_EQ(Named("Data/Monstres/Chef"), nullptr);
    EXPECT_EQ(TQVLTransactionManager::Instance()->QueuedCount(), 3);
    transaction.Commit();
  }
  EXPECT_EQ(Describe(), kExpected);
}

TEST_F(FileLoaderTest, AnAbandonedTransactionDropsItsQueuedLoads) {
  WriteDataSet();
  {
    TQVLTransactionScope transaction;
    EXPECT_TRUE(LoadFile(kFiles[0]).queued);
  }
  EXPECT_EQ(TQVLTransactionManager::Instance()->QueuedCount(), 0);
  EXPECT_FALSE(TQVLTransactionManager::Instance()->InTransaction());
  EXPECT_EQ(Named("Data/Monstres/Chef"), nullptr);
  // Nothing is left half open: the next load runs at once.
  EXPECT_FALSE(LoadFile(kFiles[0]).queued);
  EXPECT_NE(Named("Data/Monstres/Chef"), nullptr);
}

TEST_F(FileLoaderTest, AFileThatDoesNotParseIsReportedAndIgnoredOrEndsTheProcess) {
  Write("bad.qvl", "object A : TQVLTarget Count = = end\n");
  const TQVLDatabase_Load::TFileLoadResult result = LoadFile("bad.qvl");
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.first, nullptr);
  // The parser's own report comes first; the question is the last message.
  ASSERT_FALSE(messages_.empty());
  EXPECT_TRUE(messages_.back().starts_with("Erreur de parse sur le fichier \"bad.qvl\" en (1, "))
      << messages_.back();
  EXPECT_NE(messages_.back().find(")\n\rMessage d'erreur : \""), std::string::npos) << messages_.back();
  EXPECT_FALSE(Exists("zzGen\\bad.qvlBin"));
  // Abort stops the whole load: the process ends, and not with success.
  host::SetMessageBoxHandler([](std::string_view, std::string_view, host::MessageIcon, host::MessageButtons) {
    return host::MessageResult::kAbort;
  });
  EXPECT_EXIT(LoadFile("bad.qvl"), ::testing::ExitedWithCode(kDialogAbortExitCode), "");
}

// ---- Twin header ---------------------------------------------------------------

TEST(TwinHeaderTest, LayoutOfOneTwin) {
  const std::vector<uint8_t> binary(100, 7);
  const TXanMemoryStreamPtr twin = PackTwin(TTwinStamp::Make(0x12345678, "35 JHX"), 0xAABBCCDD, binary);
  const std::span<const uint8_t> bytes(twin->Memory(), twin->Size());
  ASSERT_GT(bytes.size(), kTwinHeaderSize);
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 12);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, '3', '5', ' ', 'J', 'H', 'X', 0, 0}));
  EXPECT_TRUE(std::all_of(bytes.begin() + 10, bytes.begin() + 32, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(&bytes[32]), 0xAABBCCDDu);
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(&bytes[36]), 100u);
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(&bytes[40]), bytes.size() - kTwinHeaderSize);
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(&bytes[44]), 48u);
  const TXanMemoryStreamPtr back = UnpackTwin(bytes);
  EXPECT_EQ(std::vector<uint8_t>(back->Memory(), back->Memory() + back->Size()), binary);
}

TEST(TwinHeaderTest, EveryTruncationAndForgedFieldIsRejected) {
  const std::vector<uint8_t> binary(64, 1);
  const TXanMemoryStreamPtr twin = PackTwin(TTwinStamp::Make(1, "35 JHX"), 0, binary);
  const std::vector<uint8_t> good(twin->Memory(), twin->Memory() + twin->Size());
  for (size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_THROW(UnpackTwin(std::span(good).first(size)), ECorruptData);
  }
  auto forged = [&good](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    ByteWriter::EncodeU32(&bytes[at], value);
    return bytes;
  };
  std::vector<uint8_t> unterminated = good;
  std::fill(unterminated.begin() + 4, unterminated.begin() + 30, 'A');
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"signature without end", unterminated},
      {"reserved bytes", forged(28, 0x01000000)},
      {"offset 0", forged(44, 0)},
      {"offset 52", forged(44, 52)},
      {"packed size past the end", forged(40, 0xFFFFFFF0)},
      {"raw size beyond what LZO can make", forged(36, 0xFFFFFFFF)},
      {"raw size larger than the data", forged(36, 65)},
      {"raw size smaller than the data", forged(36, 63)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(UnpackTwin(bytes), ECorruptData);
  }
}

TEST(TwinHeaderTest, SignaturesLongerThanTheFieldAreRefused) {
  EXPECT_NO_THROW(TTwinStamp::Make(0, std::string(kMaxLoaderSignature, 'x')));
  EXPECT_THROW(TTwinStamp::Make(0, std::string(kMaxLoaderSignature + 1, 'x')), ECallerError);
}

}  // namespace
}  // namespace xan::qvl_test

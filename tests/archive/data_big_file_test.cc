/*
 * Exercises the archive through real files in the fixture's folder: round trips in six storage
 * modes, where replacements land, name lookup, the two pass phrases, checks of checksum and size
 * on extraction, every FAT codec combination, old headers and damaged files. Most tests write with
 * one archive object, close it by leaving a scope, and read through a fresh one opened on the same
 * path, so what they check is what reached the file. ClearHeader and WithHeader decipher and
 * re-encipher the header record, so a test can change one field and write the file back.
 */
#include "archive/data_big_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "archive/entry_stream.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/lzo.h"
#include "core/byte_io.h"
#include "persistence/object_database.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "tests/archive/archive_test_support.h"

namespace xan::testing {
namespace {

// The clear header record of an archive's bytes, and the bytes with a new one.
TDatFileFAT::TRecord ClearHeader(const std::string& bytes) {
  // The header is the first kRecordSize bytes, enciphered under kPassPhraseA; deciphering a copy
  // leaves `bytes` untouched.
  TXanMemoryStreamPtr record = MemoryStreamFromBytes(bytes.substr(0, TDatFileFAT::kRecordSize));
  record->DecipherWithPassPhrase(kPassPhraseA);
  TDatFileFAT::TRecord clear;
  std::memcpy(clear.data(), record->Memory(), clear.size());
  return clear;
}

// Enciphers `clear` under `pass_phrase` and splices it over the start of `bytes`, keeping the
// rest; another phrase yields a header that readers cannot decipher.
std::string WithHeader(std::string bytes, const TDatFileFAT::TRecord& clear,
                       std::string_view pass_phrase = kPassPhraseA) {
  TXanMemoryStreamPtr record =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(clear.data()), clear.size()});
  record->EncipherWithPassPhrase(pass_phrase);
  bytes.replace(0, clear.size(), StreamBytes(*record));
  return bytes;
}

// Writes through ByteWriter, so the value has the encoding that the record's readers decode.
void PutU32(TDatFileFAT::TRecord& record, size_t offset, uint32_t value) {
  ByteWriter::EncodeU32(record.data() + offset, value);
}

struct TStorage {
  const char* label;
  bool compress;
  enumTypeCryptage criptage;
};

// Runs each test once for each TStorage value listed in the instantiation below.
class ArchiveRoundTripTest : public ArchiveTest, public ::testing::WithParamInterface<TStorage> {};

TEST_P(ArchiveRoundTripTest, EntriesReadBackAsWritten) {
  const TStorage storage = GetParam();
  const std::map<std::string, std::string> contents = {
      {"DATA\\CARTES\\X.TGA", SampleBytes(5000, 1, true)},
      {"EMPTY.TXT", ""},
      {"NOISE\\N.BIN", SampleBytes(70001, 2, false)},
      {"ZORG\\X.TGA", "zorg"},
      {"ARCHIPEL\\X.TGA", "archipel"},
  };
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    // Only the last add commits: for five entries, --remaining goes 4, 3, 2, 1, 0, so the FAT is
    // saved once, at the fifth.
    int remaining = static_cast<int>(contents.size());
    for (const auto& [name, content] : contents) {
      EXPECT_EQ(Add(*archive, name, content, storage.criptage, storage.compress, --remaining == 0),
                TDataBigFile::kAdded);
    }
  }
  // Read after the scope above closed the writing archive.
  const std::string file_bytes = ReadFileBytes(ArchivePath());
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  EXPECT_EQ(archive->GetFatComponent()->EntryCount(), static_cast<int>(contents.size()));
  for (const auto& [name, content] : contents) {
    SCOPED_TRACE(name);
    const TSuperFileInfo* entry = archive->LookupFileInfo(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->SizeNonCompressed(), static_cast<int32_t>(content.size()));
    EXPECT_EQ(entry->Compress(), storage.compress);
    EXPECT_EQ(entry->Criptage(), storage.criptage);
    EXPECT_TRUE(entry->HasCRC());
    EXPECT_EQ(entry->XanFichierAge(), 0x5A2B3C4D);
    EXPECT_EQ(Extract(*archive, name), content);
    // The entry's stored bytes are the Size bytes starting at Position in the file.
    const std::string stored =
        file_bytes.substr(static_cast<size_t>(entry->Position()), static_cast<size_t>(entry->Size()));
    if (!content.empty()) {
      // Stored bytes must equal the content in the plain mode and differ in every other mode;
      // empty content is not compared.
      EXPECT_EQ(stored == content, !storage.compress && storage.criptage == etcNoCryptage);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStorage, ArchiveRoundTripTest,
    ::testing::Values(TStorage{"Plain", false, etcNoCryptage}, TStorage{"Simple", false, etcSimpleCryptage},
                      TStorage{"BlowFish", false, etcBlowFish}, TStorage{"Lzo", true, etcNoCryptage},
                      TStorage{"LzoSimple", true, etcSimpleCryptage},
                      TStorage{"LzoBlowFish", true, etcBlowFish}),
    [](const ::testing::TestParamInfo<TStorage>& info) { return std::string(info.param.label); });

TEST(DataBigFileConfigurationTest, IsPublishedUnderItsName) {
  TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  // The object found under this path must be the very configuration that Get returns.
  EXPECT_EQ(TQVLDatabase::Instance()->Find("System/DataBigFileConfiguration", "").object, &configuration);
  std::vector<std::string> names;
  for (const TPropInfo* property : configuration.ClassType().PublishedProperties())
    names.push_back(property->name);
  // Pins the published properties and their order.
  EXPECT_EQ(names, (std::vector<std::string>{"StreamAsExpanded_IFN", "EncodingCodec", "CompressionCodec",
                                             "CryptageCodec", "CryptageCodec2"}));
}

TEST_F(ArchiveTest, EmptyArchiveHasItsFatAt100) {
  // Closes the new archive at once, so the file holds only the header and an empty FAT.
  CreateArchive().reset();
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  // The FAT starts at 100, right after the header, and the file ends with it: its length is 100
  // plus the FAT block size.
  EXPECT_EQ(archive->Header().FatBlockPosition, 100);
  EXPECT_EQ(archive->GetFatComponent()->EntryCount(), 0);
  EXPECT_EQ(archive->GetFatComponent()->Version(), "1 JHX");
  EXPECT_EQ(ReadFileBytes(ArchivePath()).size(), 100u + static_cast<size_t>(archive->Header().FatBlockSize));
}

TEST_F(ArchiveTest, AddFileAnswersUnchangedAddedOrReplaced) {
  TObjectPtr<TDataBigFile> archive = CreateArchive();
  EXPECT_EQ(Add(*archive, "A.TXT", "one"), TDataBigFile::kAdded);
  const std::string before = ReadFileBytes(ArchivePath());
  // Lookup ignores case, so "a.txt" with the same bytes and storage is kUnchanged, and the file is
  // not touched.
  EXPECT_EQ(Add(*archive, "a.txt", "one"), TDataBigFile::kUnchanged);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
  // Same content with another encryption, then with compression added, then with new content: each
  // counts as a replacement of the one entry.
  EXPECT_EQ(Add(*archive, "A.TXT", "one", etcSimpleCryptage), TDataBigFile::kReplaced);
  EXPECT_EQ(Add(*archive, "A.TXT", "one", etcSimpleCryptage, true), TDataBigFile::kReplaced);
  EXPECT_EQ(Add(*archive, "A.TXT", "two", etcSimpleCryptage, true), TDataBigFile::kReplaced);
  EXPECT_EQ(archive->GetFatComponent()->EntryCount(), 1);
  archive = OpenArchive();
  EXPECT_EQ(Extract(*archive, "A.TXT"), "two");
}

TEST_F(ArchiveTest, ReplacementsReuseTheFirstHoleThatHoldsThem) {
  TObjectPtr<TDataBigFile> archive = CreateArchive();
  Add(*archive, "A", SampleBytes(100, 1, false));
  Add(*archive, "B", SampleBytes(100, 2, false));
  Add(*archive, "C", SampleBytes(100, 3, false));
  const auto position = [&](std::string_view name) { return archive->LookupFileInfo(name)->Position(); };
  // Three 100-byte noise entries lie at 100, 200 and 300, and the FAT follows at 400.
  EXPECT_EQ(position("C"), 300);

  Add(*archive, "A", SampleBytes(50, 4, false));
  // A's 50 bytes fit in its own freed 100, so A stays at 100 and 150..200 is left free.
  EXPECT_EQ(position("A"), 100);
  // The hole left by B is exactly 150 bytes: not used, the end of data is.
  Add(*archive, "B", SampleBytes(150, 5, false));
  // Freeing B joins 150..300 into exactly 150 bytes; B goes to the end of data at 400, and the FAT
  // moves to 550.
  EXPECT_EQ(position("B"), 400);
  EXPECT_EQ(archive->Header().FatBlockPosition, 550);
  Add(*archive, "C", SampleBytes(99, 6, false));
  // Freeing C makes 150..400 one 250-byte hole; the first hole, at 150, takes C's 99 bytes, and
  // the FAT stays where it is.
  EXPECT_EQ(position("C"), 150);
  EXPECT_EQ(archive->Header().FatBlockPosition, 550);

  archive = OpenArchive();
  EXPECT_EQ(Extract(*archive, "A"), SampleBytes(50, 4, false));
  EXPECT_EQ(Extract(*archive, "B"), SampleBytes(150, 5, false));
  EXPECT_EQ(Extract(*archive, "C"), SampleBytes(99, 6, false));
}

TEST_F(ArchiveTest, ZeroSizeEntriesNeverLetAWriteOverlapALiveEntry) {
  TObjectPtr<TDataBigFile> archive = CreateArchive();
  Add(*archive, "A", SampleBytes(50, 1, false));
  Add(*archive, "Z", "");
  Add(*archive, "B", SampleBytes(30, 2, false));
  Add(*archive, "C", SampleBytes(10, 3, false));
  // Z holds no bytes at 150, the end of A; B is then written at the same 150 and C follows at 180,
  // and reading back shows that no entry was overwritten.
  EXPECT_EQ(archive->LookupFileInfo("Z")->Position(), 150);
  EXPECT_EQ(archive->LookupFileInfo("B")->Position(), 150);
  EXPECT_EQ(archive->LookupFileInfo("C")->Position(), 180);
  archive = OpenArchive();
  EXPECT_EQ(Extract(*archive, "A"), SampleBytes(50, 1, false));
  EXPECT_EQ(Extract(*archive, "Z"), "");
  EXPECT_EQ(Extract(*archive, "B"), SampleBytes(30, 2, false));
  EXPECT_EQ(Extract(*archive, "C"), SampleBytes(10, 3, false));
}

TEST_F(ArchiveTest, LookupIgnoresALeadingSeparatorDoubledSeparatorsAndCase) {
  TObjectPtr<TDataBigFile> archive = CreateArchive();
  Add(*archive, "DATA\\CARTES\\X.TGA", "x");
  // Stored under a name with a leading and a doubled separator, then found by the tidy form.
  Add(*archive, "\\DATA\\\\UK\\Y.TXT", "y");
  archive = OpenArchive();
  const TSuperFileInfo* entry = archive->LookupFileInfo("DATA\\CARTES\\X.TGA");
  ASSERT_NE(entry, nullptr);
  for (const char* name : {"\\DATA\\CARTES\\X.TGA", "DATA\\\\CARTES\\X.TGA", "data\\cartes\\x.tga"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(archive->LookupFileInfo(name), entry);
  }
  EXPECT_EQ(Extract(*archive, "DATA\\UK\\Y.TXT"), "y");
  EXPECT_EQ(archive->LookupFileInfo("DATA\\CARTES\\Z.TGA"), nullptr);
  // A missing name gives null from lookup but an ECallerError from the copy.
  EXPECT_THROW(archive->CopyToMemoryStream("DATA\\CARTES\\Z.TGA"), ECallerError);
}

TEST_F(ArchiveTest, BlowfishEntriesStoredUnderTheOtherPassPhraseReadBack) {
  const std::string content = SampleBytes(1001, 7, true);
  int32_t position = 0;
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "B.BIN", content, etcBlowFish);
    position = archive->LookupFileInfo("B.BIN")->Position();
  }
  TXanMemoryStreamPtr under_b = MemoryStreamFromBytes(content);
  // The stored bytes are overwritten in place with the content enciphered under kPassPhraseB;
  // extraction must still recover it.
  under_b->EncipherWithPassPhrase(kPassPhraseB);
  std::string bytes = ReadFileBytes(ArchivePath());
  bytes.replace(static_cast<size_t>(position), content.size(), StreamBytes(*under_b));
  WriteFileBytes(ArchivePath(), bytes);
  EXPECT_EQ(Extract(*OpenArchive(), "B.BIN"), content);
  // Streamed, the content comes once under A (wrong), then again under B.
  struct TSink : IEntrySink {
    // Collects each piece; Restart drops what came before, here the bytes deciphered under the
    // wrong phrase.
    void Write(std::span<const uint8_t> piece) override { bytes.append(piece.begin(), piece.end()); }
    void Restart() override {
      bytes.clear();
      ++restarts;
    }
    std::string bytes;
    int restarts = 0;
  } sink;
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  StreamEntryContent(*archive, *archive->LookupFileInfo("B.BIN"), sink);
  EXPECT_EQ(sink.bytes, content);
  // Exactly one restart: one failed attempt, then the successful one.
  EXPECT_EQ(sink.restarts, 1);

  // Flipping one bit of the first stored byte leaves no phrase that yields verified content.
  bytes[static_cast<size_t>(position)] ^= 1;
  WriteFileBytes(ArchivePath(), bytes);
  EXPECT_THROW(Extract(*OpenArchive(), "B.BIN"), ECorruptData);
}

TEST_F(ArchiveTest, ExtractionVerifiesChecksumAndSize) {
  const std::string content = SampleBytes(400, 9, true);
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    {
      TObjectPtr<TDataBigFile> archive = CreateArchive();
      Add(*archive, "F.TXT", content, etcSimpleCryptage, compress);
      // Spoils the checksum recorded in the FAT and saves it, leaving the stored bytes intact; the
      // error must name the entry.
      archive->LookupFileInfo("F.TXT")->SetXanorCRC(archive->LookupFileInfo("F.TXT")->XanorCRC() ^ 1);
      archive->SaveFat();
    }
    try {
      Extract(*OpenArchive(), "F.TXT");
      ADD_FAILURE() << "a wrong checksum was not reported";
    } catch (const ECorruptData& error) {
      EXPECT_NE(std::string(error.what()).find("F.TXT"), std::string::npos) << error.what();
    }
  }
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "F.TXT", content, etcNoCryptage, true);
    TSuperFileInfo& entry = *archive->LookupFileInfo("F.TXT");
    // Only the recorded size changes, by one byte, and that alone must make the extraction fail.
    entry.SetSizeNonCompressed(entry.SizeNonCompressed() + 1);
    archive->SaveFat();
  }
  EXPECT_THROW(Extract(*OpenArchive(), "F.TXT"), ECorruptData);
}

// Without a checksum to catch it, a compressed entry whose stream decodes
// to fewer bytes than its recorded size once came out padded with zeros.
TEST_F(ArchiveTest, ACompressedEntryMustDecodeToExactlyItsSizeWithoutAChecksumToo) {
  const std::string content = SampleBytes(400, 9, true);
  for (const int32_t extra : {1, 1000}) {
    SCOPED_TRACE(extra);
    {
      TObjectPtr<TDataBigFile> archive = CreateArchive();
      Add(*archive, "F.TXT", content, etcNoCryptage, true);
      TSuperFileInfo& entry = *archive->LookupFileInfo("F.TXT");
      // With no checksum, the size is all that can show the stream decoded short by 1 or by 1000
      // bytes.
      entry.SetHasCRC(false);
      entry.SetSizeNonCompressed(entry.SizeNonCompressed() + extra);
      archive->SaveFat();
    }
    try {
      Extract(*OpenArchive(), "F.TXT");
      ADD_FAILURE() << "a short stream was padded";
    } catch (const ECorruptData& error) {
      EXPECT_NE(std::string(error.what()).find("F.TXT"), std::string::npos) << error.what();
    }
  }
}

// Many entries added in a row share one write stream and reach the file
// in gathered writes; any read, and the FAT, see every one of them.
TEST_F(ArchiveTest, EntriesAddedInARowAreReadBeforeAndAfterTheCommit) {
  std::vector<std::string> contents;
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    // Keeps one write stream across adds; with commit false, the FAT is saved only at SaveFat
    // below.
    archive->SetKeepsWriteStreamOpen(true);
    for (int i = 0; i < 40; ++i) {
      // Sizes grow by 997, from 1000 for E0 up to 39883 for E39; even entries are text-like, every
      // third is encrypted and every fifth is compressed.
      contents.push_back(
          SampleBytes(static_cast<size_t>(1000 + i * 997), static_cast<uint32_t>(i), i % 2 == 0));
      Add(*archive, "E" + std::to_string(i), contents.back(), i % 3 == 0 ? etcSimpleCryptage : etcNoCryptage,
          i % 5 == 0, /*commit=*/false);
      // Reads back an earlier entry while writes are still gathered, such as E3 when i is 7.
      EXPECT_EQ(Extract(*archive, "E" + std::to_string(i / 2)), contents[static_cast<size_t>(i / 2)]);
    }
    // One replaced entry lands in a hole, away from the gathered end.
    Add(*archive, "E3", "short", etcNoCryptage, false, /*commit=*/false);
    contents[3] = "short";
    archive->SaveFat();
  }
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(Extract(*archive, "E" + std::to_string(i)), contents[static_cast<size_t>(i)]);
}

// Readers decode every LZO level alike, so writers may pick the level of
// their FAT.
TEST_F(ArchiveTest, FatsCompressedAtAnyLzoLevelOpen) {
  TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  // The level is a process-wide setting, so it is saved here and restored after the loop.
  const int saved = configuration.FatCompressionLevel();
  for (const int level : {kLzoFastest, 1, kLzoDefaultLevel, kLzoBest}) {
    SCOPED_TRACE(level);
    configuration.SetFatCompressionLevel(level);
    {
      TObjectPtr<TDataBigFile> archive = CreateArchive();
      // Each of the 50 adds commits, so the FAT is written each time at the chosen level.
      for (int i = 0; i < 50; ++i) Add(*archive, "DATA\\F" + std::to_string(i) + ".TXT", std::to_string(i));
    }
    TObjectPtr<TDataBigFile> archive = OpenArchive();
    EXPECT_EQ(archive->GetFatComponent()->EntryCount(), 50);
    EXPECT_EQ(Extract(*archive, "DATA\\F49.TXT"), "49");
  }
  configuration.SetFatCompressionLevel(saved);
  // After restoring, the shared LZO object must be at the default level.
  EXPECT_EQ(EnsureSingleton<TXanLZO>()->CompressionLevel(), kLzoDefaultLevel);
}

TEST_F(ArchiveTest, FatsWrittenWithEveryCodecCombinationOpen) {
  // One archive for each combination of a usable encoding, a compression and two encryptions,
  // taken from every registered codec.
  auto& compressions = TCompressionCodec_Initialisation::Instance()->codecs();
  auto& cryptages = TCryptageCodec_Initialisation::Instance()->codecs();
  for (TQVLDatabaseCodec* encoding : UsableEncodingCodecs()) {
    for (TCompressionCodec* compression : compressions) {
      for (TCryptageCodec* first : cryptages) {
        for (TCryptageCodec* second : cryptages) {
          SCOPED_TRACE(std::string(encoding->GetName()) + " " + std::string(compression->GetName()) + " " +
                       std::string(first->GetName()) + " " + std::string(second->GetName()));
          ConfigureFatCodecs(encoding, compression, first, second);
          {
            TObjectPtr<TDataBigFile> archive = CreateArchive();
            Add(*archive, "DATA\\X.TGA", "pixels");
          }
          // Defaults are restored before opening, so reading must follow the codecs recorded in
          // the header and not the configuration.
          ConfigureFatCodecs();
          TObjectPtr<TDataBigFile> archive = OpenArchive();
          EXPECT_EQ(archive->Header().EncodingCodec, encoding);
          EXPECT_EQ(archive->Header().CompressionCodec, compression);
          EXPECT_EQ(archive->Header().CryptageCodec, first);
          EXPECT_EQ(archive->Header().CryptageCodec2, second);
          EXPECT_EQ(Extract(*archive, "DATA\\X.TGA"), "pixels");
        }
      }
    }
  }
}

TEST_F(ArchiveTest, OldFormatHeadersOpenWithTheConfiguredCodecs) {
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "OLD.TXT", "old data");
  }
  std::string bytes = ReadFileBytes(ArchivePath());
  const TDatFileFAT::TRecord current = ClearHeader(bytes);
  // Builds an old record from the current one's fields; everything past the version text stays
  // zero.
  TDatFileFAT::TRecord old{};
  PutU32(old, 0, ByteReader::DecodeU32Unchecked(current.data() + 64));  // FatBlockPosition
  PutU32(old, 4, ByteReader::DecodeU32Unchecked(current.data() + 60));  // FatBlockSize
  PutU32(old, 8, ByteReader::DecodeU32Unchecked(current.data() + 72));  // SerializedSize
  std::memcpy(old.data() + 12, "0.9", 3);
  WriteFileBytes(ArchivePath(), WithHeader(bytes, old));
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  EXPECT_TRUE(archive->Header().IsOldFormat);
  EXPECT_EQ(archive->Header().HeaderVersion, "0.9");
  EXPECT_EQ(Extract(*archive, "OLD.TXT"), "old data");
}

TEST_F(ArchiveTest, MalformedArchivesRaiseAnErrorNamingTheFile) {
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    // A.TXT is added without committing, so the FAT is written once, together with B.TXT.
    Add(*archive, "A.TXT", "aaaa", etcNoCryptage, false, false);
    Add(*archive, "B.TXT", "bbbbbbbb");
  }
  const std::string valid = ReadFileBytes(ArchivePath());
  const TDatFileFAT::TRecord clear = ClearHeader(valid);
  const auto with_field = [&](size_t offset, uint32_t value) {
    TDatFileFAT::TRecord changed = clear;
    PutU32(changed, offset, value);
    return WithHeader(valid, changed);
  };
  // Read from the clear header, so the last case can spoil everything from the FAT to the end of
  // the file.
  const uint32_t fat_position = ByteReader::DecodeU32Unchecked(clear.data() + 64);
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"shorter than its header", valid.substr(0, 60)},
      {"truncated by one byte", valid.substr(0, valid.size() - 1)},
      {"bytes after the FAT", valid + "x"},
      {"header under another pass phrase", WithHeader(valid, clear, "wrong")},
      {"unknown codec identifier", with_field(88, 9)},
      {"FAT block outside the file", with_field(64, static_cast<uint32_t>(valid.size()) + 10)},
      {"FAT block inside the header", with_field(64, 50)},
      {"negative FAT size", with_field(60, 0xFFFFFFF0u)},
      {"first encryption size disagrees",
       with_field(80, ByteReader::DecodeU32Unchecked(clear.data() + 80) + 1)},
      {"serialised size beyond any expansion", with_field(72, 0x7FFFFFFF)},
      {"FAT bytes spoilt", valid.substr(0, fat_position) + std::string(valid.size() - fat_position, '\x55')},
  };
  // Each case rewrites the whole file, and opening must throw ECorruptData naming the archive's
  // path; 0xFFFFFFF0 is a negative size once read as signed, and 0x7FFFFFFF is the largest 32-bit
  // signed value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes(ArchivePath(), c.bytes);
    try {
      OpenArchive();
      ADD_FAILURE() << "opened";
    } catch (const ECorruptData& error) {
      EXPECT_NE(std::string(error.what()).find(ArchivePath()), std::string::npos) << error.what();
    }
  }
}

// Each case spoils the entry's FAT record and saves it; the archive must then refuse to open.
TEST_F(ArchiveTest, EntriesOutsideTheDataOrWithDisagreeingSizesAreRejectedOnOpening) {
  const struct {
    const char* label;
    void (*spoil)(TSuperFileInfo&);
  } cases[] = {
      {"entry inside the header", [](TSuperFileInfo& e) { e.SetPosition(50); }},
      {"sizes disagree", [](TSuperFileInfo& e) { e.SetSizeNonCompressed(e.SizeNonCompressed() + 1); }},
      {"unknown encryption", [](TSuperFileInfo& e) { e.SetCriptage(static_cast<enumTypeCryptage>(7)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      TObjectPtr<TDataBigFile> archive = CreateArchive();
      Add(*archive, "A.TXT", "aaaa");
      c.spoil(*archive->LookupFileInfo("A.TXT"));
      archive->SaveFat();
    }
    EXPECT_THROW(OpenArchive(), ECorruptData);
  }
}

// Tries every truncation of a valid archive and every flip of the low or high bit of each byte.
TEST_F(ArchiveTest, DamagedArchivesFailCleanlyOrYieldVerifiedContent) {
  const std::string contents[] = {SampleBytes(60, 1, true), SampleBytes(40, 2, false), "short"};
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "DATA\\A.TXT", contents[0], etcSimpleCryptage, true, false);
    Add(*archive, "B.BIN", contents[1], etcBlowFish, false, false);
    Add(*archive, "C", contents[2]);
  }
  const std::set<std::string> originals(std::begin(contents), std::end(contents));
  const std::string valid = ReadFileBytes(ArchivePath());
  int opened = 0;
  // A damaged archive may fail to open and an entry may fail to extract, but any content returned
  // must be exactly one of the originals.
  const auto try_damaged = [&](const std::string& damaged) {
    WriteFileBytes(ArchivePath(), damaged);
    try {
      TObjectPtr<TDataBigFile> archive = OpenArchive();
      ++opened;
      TDataFatComponent& fat = *archive->GetFatComponent();
      for (int i = 0; i < fat.EntryCount(); ++i) {
        try {
          // Extracts by entry and not by name, so entries whose names were damaged are still
          // tried.
          const TXanMemoryStreamPtr content = archive->CopyEntryToMemoryStream(*fat.Entry(i));
          EXPECT_TRUE(originals.contains(StreamBytes(*content))) << "unverified content";
        } catch (const EXanError&) {
        }
      }
    } catch (const EXanError&) {
    }
  };
  for (size_t length = 0; length < valid.size(); ++length) try_damaged(valid.substr(0, length));
  for (size_t at = 0; at < valid.size(); ++at) {
    for (const char mask : {'\x01', '\x80'}) {
      std::string flipped = valid;
      flipped[at] ^= mask;
      try_damaged(flipped);
    }
  }
  // At least one damaged file must open, or the content check would never run.
  EXPECT_GT(opened, 0);
}

TEST_F(ArchiveTest, GivingTheArchiveUpClosesItsFile) {
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "The Tarvolians.exe", "MZ");
  }
  // Created with new and given up through FreeObject instead of a TObjectPtr.
  auto* archive = new TDataBigFile(ArchivePath());
  EXPECT_EQ(archive->LookupFileInfo("The Tarvolians.exe")->SizeNonCompressed(), 2);
  EXPECT_EQ(StreamBytes(*archive->CopyToMemoryStream("The Tarvolians.exe")), "MZ");
  EXPECT_EQ(StreamBytes(*archive->GetFatComponent()->ExtractToMemoryStream("The Tarvolians.exe", nullptr)),
            "MZ");
  ::xan::FreeObject(archive);
  // Deleting the file must succeed once the archive is freed.
  EXPECT_TRUE(host::DeleteFile(ArchivePath()));
}

}  // namespace
}  // namespace xan::testing

/*
 * Checks the archive header record on its own: the clear layout byte by byte, the enciphered form
 * written to a stream and read back field for field, the older layout that carries no codecs, and
 * the records rejected as corrupt. SampleHeader gives every field a distinct value, so a field
 * read from the wrong offset shows up.
 */
#include "archive/dat_file_fat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/caesar_code.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"
#include "core/byte_io.h"
#include "core/memory_stream.h"
#include "platform/errors.h"
#include "tests/archive/archive_test_support.h"

namespace xan {
namespace {

// FirstCryptSize equals FatBlockSize, while HeaderCompressedSize is one less; the four codecs
// appear in the record as 2, 1, 4 and 3.
TObjectPtr<TDatFileFAT> SampleHeader() {
  TObjectPtr<TDatFileFAT> header(new TDatFileFAT());
  header->FatBlockSize = 0x1234;
  header->FatBlockPosition = 0x56789A;
  header->SerializedSize = 0x4000;
  header->HeaderCompressedSize = 0x1233;
  header->FirstCryptSize = 0x1234;
  header->EncodingCodec = TQVLDatabaseCodec_QVLBin_NonOptim::Instance();
  header->CompressionCodec = TCompressionCodec_LZO::Instance();
  header->CryptageCodec = TCryptageCodec_CaesarCode_DemoOnly::Instance();
  header->CryptageCodec2 = TNoCryptageCodec::Instance();
  return header;
}

// Reads four bytes without a bounds check, so `offset` must leave four bytes in the record.
uint32_t U32At(const TDatFileFAT::TRecord& record, size_t offset) {
  return ByteReader::DecodeU32Unchecked(record.data() + offset);
}

TEST(DatFileFATTest, ClearRecordPinsTheLayout) {
  const TDatFileFAT::TRecord record = SampleHeader()->ClearRecord();
  // The eight-byte magic, with its two NULs, sits at 49 to 56; fields follow every four bytes from
  // 60 to 96, ending at 100.
  EXPECT_EQ(std::memcmp(record.data() + 49, "XAN\0DAT\0", 8), 0);
  const std::pair<size_t, uint32_t> fields[] = {{60, 0x1234}, {64, 0x56789A}, {68, 0}, {72, 0x4000},
                                                {76, 0x1233}, {80, 0x1234},   {84, 2}, {88, 1},
                                                {92, 4},      {96, 3}};
  for (const auto& [offset, value] : fields) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(U32At(record, offset), value);
  }
  // Everything outside the magic and the fields is zero, and ASSERT stops at the first stray byte.
  for (size_t offset = 0; offset < 49; ++offset) ASSERT_EQ(record[offset], 0) << offset;
  for (size_t offset = 57; offset < 60; ++offset) ASSERT_EQ(record[offset], 0) << offset;
}

TEST(DatFileFATTest, WrittenHeaderIsEncipheredAndReadsBack) {
  TXanMemoryStreamPtr file = MakeMemoryStream(300);
  const TObjectPtr<TDatFileFAT> written = SampleHeader();
  written->WriteHeader(*file);
  const TDatFileFAT::TRecord clear = written->ClearRecord();
  // Only shows that the stored bytes are not the clear record; the read-back below shows that the
  // enciphering is undone.
  EXPECT_NE(std::memcmp(file->Memory(), clear.data(), clear.size()), 0);

  const TObjectPtr<TDatFileFAT> read = TDatFileFAT::ReadHeader(*file);
  EXPECT_FALSE(read->IsOldFormat);
  EXPECT_TRUE(read->IsLoaded);
  // The version comes from the magic's second word.
  EXPECT_EQ(read->HeaderVersion, "DAT");
  EXPECT_EQ(read->FatBlockSize, written->FatBlockSize);
  EXPECT_EQ(read->FatBlockPosition, written->FatBlockPosition);
  EXPECT_EQ(read->SerializedSize, written->SerializedSize);
  EXPECT_EQ(read->HeaderCompressedSize, written->HeaderCompressedSize);
  EXPECT_EQ(read->FirstCryptSize, written->FirstCryptSize);
  EXPECT_EQ(read->EncodingCodec, written->EncodingCodec);
  EXPECT_EQ(read->CompressionCodec, written->CompressionCodec);
  EXPECT_EQ(read->CryptageCodec, written->CryptageCodec);
  EXPECT_EQ(read->CryptageCodec2, written->CryptageCodec2);
}

TEST(DatFileFATTest, OldRecordsTakeTheConfiguredCodecs) {
  testing::ConfigureFatCodecs();
  // Old layout: FAT position at 0, block size at 4, serialised size at 8 and version text from 12,
  // the first two in the reverse order of the current record.
  TDatFileFAT::TRecord record{};
  ByteWriter::EncodeU32(record.data(), 4000);
  ByteWriter::EncodeU32(record.data() + 4, 321);
  ByteWriter::EncodeU32(record.data() + 8, 999);
  std::memcpy(record.data() + 12, "Version 0.9", 11);
  const TObjectPtr<TDatFileFAT> header = TDatFileFAT::FromClearRecord(record);
  EXPECT_TRUE(header->IsOldFormat);
  EXPECT_EQ(header->HeaderVersion, "Version 0.9");
  EXPECT_EQ(header->FatBlockPosition, 4000);
  EXPECT_EQ(header->FatBlockSize, 321);
  EXPECT_EQ(header->SerializedSize, 999);
  EXPECT_EQ(header->HeaderCompressedSize, 0);
  // With no codecs in the record, the first encryption comes from the configuration set above.
  EXPECT_EQ(header->CryptageCodec, TDataBigFileConfiguration::Get().CryptageCodec());
  EXPECT_EQ(header->CryptageCodec2, TNoCryptageCodec::Instance());
}

TEST(DatFileFATTest, MagicIsMatchedWithoutCase) {
  TDatFileFAT::TRecord record = SampleHeader()->ClearRecord();
  // Mixed case in the magic still selects the current layout.
  std::memcpy(record.data() + 49, "xAn", 3);
  EXPECT_FALSE(TDatFileFAT::FromClearRecord(record)->IsOldFormat);
}

TEST(DatFileFATTest, RecordsBreakingTheRulesAreCorrupt) {
  const struct {
    const char* label;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"reserved field", 68, 1},
      {"zero area before the magic", 20, 7},
      {"zero area after the kind", 58, 1},
      {"unknown encoding codec", 84, 9},
      {"unknown compression codec", 88, 2},
      {"unassigned encryption identifier", 92, 1},
      {"unknown second encryption codec", 96, 0},
  };
  // Each case spoils one byte of an otherwise valid clear record.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TDatFileFAT::TRecord record = SampleHeader()->ClearRecord();
    record[c.offset] = c.value;
    EXPECT_THROW(TDatFileFAT::FromClearRecord(record), ECorruptData);
  }
  TDatFileFAT::TRecord old{};
  old[99] = 1;  // an old record is zero past its version text
  EXPECT_THROW(TDatFileFAT::FromClearRecord(old), ECorruptData);
  // One byte short of the 100 bytes a record spans.
  TXanMemoryStreamPtr short_file = MakeMemoryStream(99);
  EXPECT_THROW(TDatFileFAT::ReadHeader(*short_file), ECorruptData);
}

}  // namespace
}  // namespace xan

// Streaming an entry's content: the same bytes and checksum as a whole
// extraction for every encryption, with and without compression, from a
// file or from a view in place; the same verdict on damaged archives. (A
// Blowfish entry under the other pass phrase: data_big_file_test.cc.)
#include "archive/entry_stream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "archive/data_big_file.h"
#include "core/checksum.h"
#include "platform/errors.h"
#include "platform/host_mapping.h"
#include "tests/archive/archive_test_support.h"

namespace xan {
namespace {

using testing::ArchiveTest;
using testing::ReadFileBytes;
using testing::SampleBytes;
using testing::WriteFileBytes;

class TCollectingSink : public IEntrySink {
 public:
  void Write(std::span<const uint8_t> piece) override {
    bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  }
  void Restart() override {
    bytes.clear();
    ++restarts;
  }
  std::string bytes;
  int restarts = 0;
};

// The streamed content, or "corrupt".
std::string Streamed(TDataBigFile& archive, const TSuperFileInfo& entry) {
  TCollectingSink sink;
  try {
    const uint32_t checksum = StreamEntryContent(archive, entry, sink);
    EXPECT_EQ(checksum, ChecksumOf({reinterpret_cast<const uint8_t*>(sink.bytes.data()), sink.bytes.size()}));
    return sink.bytes;
  } catch (const ECorruptData&) {
    return "corrupt";
  }
}

std::string Whole(TDataBigFile& archive, const TSuperFileInfo& entry) {
  try {
    return StreamBytes(*archive.CopyEntryToMemoryStream(entry));
  } catch (const ECorruptData&) {
    return "corrupt";
  }
}

class EntryStreamTest : public ArchiveTest {};

TEST_F(EntryStreamTest, StreamsEveryKindOfEntryFromAFileAndFromAViewInPlace) {
  struct Entry {
    const char* name;
    std::string content;
    enumTypeCryptage criptage;
    bool compress;
  };
  // Sizes around the 1 MiB pieces the stream works in.
  const Entry entries[] = {
      {"EMPTY", "", etcNoCryptage, false},
      {"PLAIN.BIN", SampleBytes(1024 * 1024 + 3, 1, false), etcNoCryptage, false},
      {"SUBST.BIN", SampleBytes(2 * 1024 * 1024 + 1, 2, false), etcSimpleCryptage, false},
      {"BLOWFISH.BIN", SampleBytes(1024 * 1024 + 5, 3, false), etcBlowFish, false},
      {"PACKED.TXT", SampleBytes(1300 * 1024, 4, true), etcNoCryptage, true},
      {"PACKED-SUBST.TXT", SampleBytes(70000, 5, true), etcSimpleCryptage, true},
      {"PACKED-BLOWFISH.TXT", SampleBytes(90000, 6, true), etcBlowFish, true},
  };
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    for (const Entry& entry : entries)
      Add(*archive, entry.name, entry.content, entry.criptage, entry.compress, false);
    archive->CommitFile();
  }
  // The archive inside a larger file, at an offset no page boundary meets,
  // as a resource inside a program.
  const std::string program = dir_.File("program");
  WriteFileBytes(program, std::string(4097, 'P') + ReadFileBytes(ArchivePath()) + "trailer");
  const host::THostMapping view =
      host::THostMapping::MapRange(program, 4097, ReadFileBytes(ArchivePath()).size());
  TObjectPtr<TDataBigFile> from_file = OpenArchive();
  TObjectPtr<TDataBigFile> in_place(new TDataBigFile("resource", view));
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(Streamed(*from_file, *from_file->LookupFileInfo(entry.name)) == entry.content);
    EXPECT_TRUE(Streamed(*in_place, *in_place->LookupFileInfo(entry.name)) == entry.content);
  }
  EXPECT_THROW(Add(*in_place, "NEW", "x"), ECallerError);
}

// Streaming must never hand on content a whole extraction would refuse.
TEST_F(EntryStreamTest, AgreesWithWholeExtractionOnDamagedArchives) {
  const std::string contents[] = {SampleBytes(600, 1, true), SampleBytes(300, 2, false), "short",
                                  SampleBytes(200, 3, true)};
  {
    TObjectPtr<TDataBigFile> archive = CreateArchive();
    Add(*archive, "DATA\\A.TXT", contents[0], etcSimpleCryptage, true, false);
    Add(*archive, "B.BIN", contents[1], etcBlowFish, false, false);
    Add(*archive, "C", contents[2], etcNoCryptage, false, false);
    Add(*archive, "D.TXT", contents[3], etcNoCryptage, true, false);
    archive->CommitFile();
  }
  const std::set<std::string> originals(std::begin(contents), std::end(contents));
  const std::string valid = ReadFileBytes(ArchivePath());
  int compared = 0;
  for (size_t at = 0; at < valid.size(); ++at) {
    std::string flipped = valid;
    flipped[at] ^= static_cast<char>(1 << (at % 8));
    WriteFileBytes(ArchivePath(), flipped);
    try {
      TObjectPtr<TDataBigFile> archive = OpenArchive();
      TDataFatComponent& fat = *archive->GetFatComponent();
      for (int i = 0; i < fat.EntryCount(); ++i) {
        const std::string whole = Whole(*archive, *fat.Entry(i));
        const std::string streamed = Streamed(*archive, *fat.Entry(i));
        ASSERT_TRUE(streamed == whole) << "byte " << at << ", entry " << i;
        if (whole != "corrupt") {
          EXPECT_TRUE(originals.contains(whole));
        }
        ++compared;
      }
    } catch (const EXanError&) {
      // The table of contents itself was damaged.
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace xan

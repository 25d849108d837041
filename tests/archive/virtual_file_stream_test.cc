/*
 * Runs the same read and seek checks over three kinds of virtual file stream. One is on an archive
 * entry and is made by the archive's own table, one is on a file in a folder, and one is on
 * content a table hands over in memory. The fixture holds the archive or the fake table in its
 * members, since the disk and memory streams get a raw pointer to the table. Further tests pin the
 * archive kind: position 0 is the entry's first byte, reads stop at the entry's end, substitution
 * is undone while reading, and compressed entries come out as stored.
 */
#include "archive/virtual_file_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/errors.h"
#include "tests/archive/archive_test_support.h"

namespace xan::testing {
namespace {

// A table over one folder (disk streams) and one content (RAM streams).
class TFakeTable : public TSuperDataFatComponent {
 public:
  TFakeTable(std::string root, std::string content) : root_(std::move(root)), content_(std::move(content)) {}
  std::string GetRootPath() const override { return root_; }
  // Any name and entry get the same content, so the RamDisk stream sees exactly the bytes it was
  // built on.
  TXanMemoryStreamPtr ExtractToMemoryStream(std::string_view, TSuperFileInfo*) override {
    TXanMemoryStreamPtr stream = MemoryStreamFromBytes(content_);
    stream->SetPosition(3);  // a cached stream may sit anywhere: the copy starts at 0
    return stream;
  }

 private:
  std::string root_;
  std::string content_;
};

using TStreamPtr = TObjectPtr<TVirtualFileStream>;

// Everything from the stream's position, read in pieces of `piece` bytes.
std::string ReadAll(TVirtualFileStream& stream, size_t piece = 7) {
  // Reading stops at the first call that returns 0: 1000 bytes in 7-byte pieces take 142 full
  // reads, one of 6 and a final 0.
  std::string all;
  std::string buffer(piece, '\0');
  while (const size_t read = stream.Read(buffer.data(), buffer.size())) all.append(buffer.data(), read);
  return all;
}

class VirtualFileStreamTest : public ArchiveTest {
 public:
  // An archive holding `content` under "DATA\\MIDDLE.BIN" between two
  // neighbours, and a data-pack stream on that entry.
  TStreamPtr DataPackOn(const std::string& content, enumTypeCryptage criptage = etcNoCryptage,
                        bool compress = false) {
    archive_ = CreateArchive();
    // The 50-byte neighbours move the entry away from the archive's first data and put 'a' bytes
    // right after it, where a read past the entry's end would pick them up.
    Add(*archive_, "DATA\\BEFORE.BIN", std::string(50, 'b'), etcNoCryptage, false, false);
    Add(*archive_, kMiddle, content, criptage, compress, false);
    Add(*archive_, "DATA\\AFTER.BIN", std::string(50, 'a'), etcNoCryptage, false, true);
    // The archive's own table makes the stream, by name.
    return TStreamPtr(archive_->GetFatComponent()->OpenVirtualStream(kMiddle, nullptr));
  }

  // Default arguments are not part of a function's type, so &DataPackOn cannot fill TKind::open,
  // and this one-argument wrapper can.
  TStreamPtr PlainDataPackOn(const std::string& content) { return DataPackOn(content); }

  // MissingFilesRaiseAnErrorNamingThem shows that the RealDisk stream opens the named file when it
  // is built, so the file is written first.
  TStreamPtr DiskOn(const std::string& content) {
    WriteFileBytes(dir_.File("disk.bin"), content);
    table_ = std::make_unique<TFakeTable>(dir_.path() + "/", content);
    return TStreamPtr(new TVirtualFileStream_RealDisk(table_.get(), nullptr, "disk.bin"));
  }

  // No ram.bin file is written, so every byte read must come through the table's
  // ExtractToMemoryStream.
  TStreamPtr RamOn(const std::string& content) {
    table_ = std::make_unique<TFakeTable>(dir_.path() + "/", content);
    return TStreamPtr(new TVirtualFileStream_RamDisk(table_.get(), nullptr, "ram.bin"));
  }

  static constexpr const char* kMiddle = "DATA\\MIDDLE.BIN";
  TObjectPtr<TDataBigFile> archive_;
  std::unique_ptr<TFakeTable> table_;
};

struct TKind {
  const char* name;
  TStreamPtr (VirtualFileStreamTest::*open)(const std::string& content);
};

class EveryKindTest : public VirtualFileStreamTest, public ::testing::WithParamInterface<TKind> {
 protected:
  // Calls the kind's member function on this fixture, so the stream's archive or table lives in
  // this test's members.
  TStreamPtr Open(const std::string& content) { return (this->*GetParam().open)(content); }
};

TEST_P(EveryKindTest, ReadsTheWholeFileFromPositionZero) {
  const std::string content = SampleBytes(1000, 3, false);
  TStreamPtr stream = Open(content);
  EXPECT_EQ(stream->GetSize(), 1000);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(ReadAll(*stream), content);
  EXPECT_EQ(stream->GetPosition(), 1000);
  char byte;
  // Past the end a read returns 0 rather than throwing.
  EXPECT_EQ(stream->Read(&byte, 1), 0u);
}

TEST_P(EveryKindTest, SeeksFromEveryOrigin) {
  const std::string content = "0123456789";
  TStreamPtr stream = Open(content);
  EXPECT_EQ(stream->Seek(4, TSeekOrigin::soBeginning), 4);
  EXPECT_EQ(stream->Seek(2, TSeekOrigin::soCurrent), 6);
  EXPECT_EQ(ReadAll(*stream), "6789");
  // From the end: size + offset.
  EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(stream->GetPosition(), 7);
  EXPECT_EQ(ReadAll(*stream), "789");
  EXPECT_EQ(stream->Seek(0, TSeekOrigin::soEnd), 10);
  // An origin none of the three: 0, and the stream stays where it was.
  stream->Seek(5, TSeekOrigin::soBeginning);
  EXPECT_EQ(stream->Seek(1, static_cast<TSeekOrigin>(7)), 0);
  EXPECT_EQ(stream->GetPosition(), 5);
}

TEST_P(EveryKindTest, RefusesAPositionBeforeTheStart) {
  TStreamPtr stream = Open("0123456789");
  // -11 from the end of 10 bytes is -1, before the start.
  EXPECT_THROW(stream->Seek(-1, TSeekOrigin::soBeginning), EXanError);
  EXPECT_THROW(stream->Seek(-11, TSeekOrigin::soEnd), EXanError);
}

// The kind's name becomes the test-name suffix, so a failure reads as, say,
// SeeksFromEveryOrigin/RealDisk.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindTest,
                         ::testing::Values(TKind{"DataPack", &VirtualFileStreamTest::PlainDataPackOn},
                                           TKind{"RealDisk", &VirtualFileStreamTest::DiskOn},
                                           TKind{"RamDisk", &VirtualFileStreamTest::RamOn}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualFileStreamTest, DataPackStartsAtTheEntrysFirstByte) {
  TStreamPtr stream = DataPackOn("middle bytes");
  stream->Seek(5, TSeekOrigin::soBeginning);
  // A seek back to 0 must land on "m", not on the 50 'b' bytes of the entry before.
  EXPECT_EQ(stream->Seek(0, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(stream->GetPosition(), 0);
  char first[6] = {};
  ASSERT_EQ(stream->Read(first, 6), 6u);
  EXPECT_EQ(std::string(first, 6), "middle");
}

TEST_F(VirtualFileStreamTest, DataPackReadsStopAtTheEntrysEnd) {
  TStreamPtr stream = DataPackOn("short");
  std::string buffer(200, '\0');
  // A 200-byte request on the 5-byte entry returns 5, and from position 3 it returns 2. A seek to
  // 20, past the end, is accepted and then reads nothing.
  EXPECT_EQ(stream->Read(buffer.data(), buffer.size()), 5u);
  EXPECT_EQ(buffer.substr(0, 5), "short");
  EXPECT_EQ(buffer.find('a'), std::string::npos) << "a byte of the next entry leaked";
  stream->Seek(3, TSeekOrigin::soBeginning);
  EXPECT_EQ(stream->Read(buffer.data(), buffer.size()), 2u);
  stream->Seek(20, TSeekOrigin::soBeginning);
  EXPECT_EQ(stream->Read(buffer.data(), buffer.size()), 0u);
}

TEST_F(VirtualFileStreamTest, SimpleCryptedEntryReadsAsTheArchiveExtractsIt) {
  const std::string content = SampleBytes(3000, 9, true);
  TStreamPtr stream = DataPackOn(content, etcSimpleCryptage);
  const std::string extracted = Extract(*archive_, kMiddle);
  ASSERT_EQ(extracted, content);
  // Pieces of 1 byte, of 13 bytes (230 full reads, then 10 bytes) and of 4096 bytes, larger than
  // the entry, must all give the same decoded bytes.
  for (const size_t piece : {1u, 13u, 4096u}) {
    SCOPED_TRACE(piece);
    stream->Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadAll(*stream, piece), extracted);
  }
}

TEST_F(VirtualFileStreamTest, CompressedEntryComesOutAsStored) {
  const std::string content = SampleBytes(5000, 4, true);
  TStreamPtr stream = DataPackOn(content, etcNoCryptage, true);
  const TSuperFileInfo* entry = archive_->LookupFileInfo(kMiddle);
  const std::string file = ReadFileBytes(ArchivePath());
  // Size and bytes are the stored ones: the archive file's slice at Position, still compressed,
  // not the 5000 original bytes.
  EXPECT_EQ(stream->GetSize(), entry->Size());
  EXPECT_EQ(ReadAll(*stream),
            file.substr(static_cast<size_t>(entry->Position()), static_cast<size_t>(entry->Size())));
}

TEST_F(VirtualFileStreamTest, MissingFilesRaiseAnErrorNamingThem) {
  TFakeTable table(dir_.path() + "/", "");
  try {
    // The constructor opens the file, so the error is raised before FAIL is reached.
    TStreamPtr stream(new TVirtualFileStream_RealDisk(&table, nullptr, "absent.bin"));
    FAIL() << "no error";
  } catch (const EPlatformError& error) {
    EXPECT_NE(std::string(error.what()).find("absent.bin"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace xan::testing

// Memory streams: exact growth, copies, replacement, giving up, file
// mapping and the safe save.
#include "core/memory_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/collector.h"
#include "core/debug_hook.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "tests/support/temp_dir.h"

namespace xan {
namespace {

using testing::ReadFileBytes;
using testing::TTempDir;
using testing::WriteFileBytes;

// Collects every debug line the hook reports. It is a function-local static so that the
// captureless lambda installed in SetUp can reach it.
std::vector<std::string>& DebugLines() {
  static std::vector<std::string> lines;
  return lines;
}

class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugLines().clear();
    DebugHooks().debug_line = [](std::string_view text) { DebugLines().emplace_back(text); };
  }
  // Clears the hook and the free-immediately switch so later tests start from the defaults, then
  // disposes of anything parked in the collector.
  void TearDown() override {
    DebugHooks().debug_line = nullptr;
    ObjectSwitches().free_immediately = false;
    DisposeAllCollected();
  }
};

TEST_F(MemoryStreamTest, GrowthIsExactAndZeroFrees) {
  // A zero-sized stream allocates no buffer.
  TXanMemoryStreamPtr stream = MakeMemoryStream(0);
  EXPECT_EQ(stream->Memory(), nullptr);
  stream->SetSize(10);
  // Capacity follows the size exactly, with no rounding up: 10, then 10 + 3 = 13 after writing
  // three bytes at the end.
  EXPECT_EQ(stream->Capacity(), 10u);
  stream->SetPosition(10);
  stream->WriteBuffer("abc", 3);
  EXPECT_EQ(stream->Capacity(), 13u);
  // Size 0 frees the buffer rather than keeping it.
  stream->SetSize(0);
  EXPECT_EQ(stream->Memory(), nullptr);
  EXPECT_EQ(stream->Capacity(), 0u);
}

TEST_F(MemoryStreamTest, ReplaceFromKeepsTheTail) {
  TXanMemoryStreamPtr target = MemoryStreamFromBytes("0123456789");
  TXanMemoryStreamPtr source = MemoryStreamFromBytes("abc");
  // Only the first source-size bytes are overwritten. For example, "abc" over "0123456789" keeps
  // the tail "3456789", and the position goes back to 0.
  target->ReplaceFrom(*source);
  EXPECT_EQ(StreamBytes(*target), "abc3456789");
  EXPECT_EQ(target->Position(), 0u);
}

TEST_F(MemoryStreamTest, CreateCopyLeavesTheSourcePosition) {
  TXanMemoryStreamPtr source = MemoryStreamFromBytes("hello world");
  source->SetPosition(5);
  // The copy holds every byte whatever the source's position. The source stays at 5 and the copy
  // starts at 0.
  TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(*source));
  EXPECT_EQ(source->Position(), 5u);
  EXPECT_EQ(copy->Position(), 0u);
  EXPECT_EQ(StreamBytes(*copy), "hello world");
}

TEST_F(MemoryStreamTest, ReadIntoFillsFromTheSourcePositionWithoutMoving) {
  TXanMemoryStreamPtr source = MemoryStreamFromBytes("xyzABCD");
  source->SetPosition(3);
  TXanMemoryStreamPtr target = MakeMemoryStream(4);
  target->SetPosition(2);
  // Reads the 4 bytes "ABCD" that follow the source's position 3 and writes them from the target's
  // start. The target's own position stays at 2.
  target->ReadInto(*source, 4);
  EXPECT_EQ(StreamBytes(*target), "ABCD");
  EXPECT_EQ(target->Position(), 2u);
  // Five bytes is more than the 4 the source holds past position 3 and more than the target's size
  // of 4, so the call throws ECallerError.
  EXPECT_THROW(target->ReadInto(*source, 5), ECallerError);
}

TEST_F(MemoryStreamTest, ChecksumIgnoresPosition) {
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes("123456789");
  stream->SetPosition(4);
  // The checksum covers all bytes whatever the position, and computing it leaves the position at
  // 4.
  EXPECT_EQ(stream->Checksum(), 0x340BC6D9u);
  EXPECT_EQ(stream->Position(), 4u);
}

TEST_F(MemoryStreamTest, RecycleParksTheStreamOrDestroysItAtOnce) {
  // A null stream is accepted and adds nothing to the collector.
  TSuperXanMemoryStream::Recycle(nullptr);
  TSuperXanMemoryStream::Recycle(TXanMemoryStream::CreateWithSize(3));
  // With free_immediately off, the stream is parked in the collector instead of destroyed, and
  // disposing of the collector then destroys it.
  EXPECT_EQ(TXanGC::Instance()->held(), 1);
  DisposeAllCollected();
  EXPECT_EQ(TXanGC::Instance()->held(), 0);
}

TEST_F(MemoryStreamTest, FileMappingClosesOnceWhenGivenUp) {
  TTempDir dir;
  WriteFileBytes(dir.File("mapped.bin"), "mapped bytes");
  // Runs once with immediate freeing and once through the collector. Both runs expect the same
  // open line and close line, so the mapping is closed exactly once in either mode.
  for (bool immediately : {true, false}) {
    SCOPED_TRACE(immediately);
    DebugLines().clear();
    ObjectSwitches().free_immediately = immediately;
    auto* stream = new TXanMemoryStream_FileMapping(dir.File("mapped.bin"));
    EXPECT_EQ(StreamBytes(*stream), "mapped bytes");
    // The mapped view is read-only, so writing throws.
    EXPECT_THROW(stream->WriteBuffer("x", 1), ECallerError);
    TSuperXanMemoryStream::Recycle(stream);
    DisposeAllCollected();
    ASSERT_EQ(DebugLines().size(), 2u);
    EXPECT_EQ(DebugLines()[0], "File Mapping : " + dir.File("mapped.bin"));
    EXPECT_EQ(DebugLines()[1], "File Mapping closed : " + dir.File("mapped.bin"));
  }
}

TEST_F(MemoryStreamTest, SaveForcingFoldersCreatesFoldersAndReplaces) {
  TTempDir dir;
  // A backslash-separated path whose folder name holds Latin-1 bytes. Neither folder exists yet,
  // so the save has to create both.
  const std::string target = dir.path() + "\\Dossier \xE9t\xE9\\sous dossier\\out.bin";
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes("new content");
  stream->SaveToFileForcingFolders(target);
  // The bytes are read back through the host form of the same path.
  EXPECT_EQ(ReadFileBytes(host::ToHostPath(target)), "new content");
  // A relative segment is resolved first.
  TXanMemoryStreamPtr other = MemoryStreamFromBytes("second");
  // Folder x need not exist. Once resolved, this path is the first target, so the save replaces
  // that file's content.
  other->SaveToFileForcingFolders(dir.path() + "\\Dossier \xE9t\xE9\\x\\..\\sous dossier\\out.bin");
  EXPECT_EQ(ReadFileBytes(host::ToHostPath(target)), "second");
}

TEST_F(MemoryStreamTest, SaveRefusesReadOnlyTargetAndKeepsIt) {
  TTempDir dir;
  const std::string target = dir.File("locked.bin");
  WriteFileBytes(target, "old");
  ASSERT_TRUE(host::SetReadOnly(target, true));
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes("new");
  // The read-only attribute makes the save throw EPlatformError.
  EXPECT_THROW(stream->SaveToFileForcingFolders(target), EPlatformError);
  // The old bytes survive the failed save.
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(host::ListDirectory(dir.path()).size(), 1u);  // no temporary left behind
}

TEST_F(MemoryStreamTest, SaveOverAFolderFailsCleanly) {
  TTempDir dir;
  ASSERT_TRUE(host::CreateDirectories(dir.File("taken")));
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes("x");
  // A folder already standing at the target's name makes the save throw rather than replace it.
  EXPECT_THROW(stream->SaveToFileForcingFolders(dir.File("taken")), EPlatformError);
}

// Whoever can write to the target's folder could once plant a link at the
// name the save wrote through first, and have another of the user's files
// overwritten.
TEST_F(MemoryStreamTest, SaveNeverWritesThroughALinkBesideTheTarget) {
  TTempDir dir;
  WriteFileBytes(dir.File("victim"), "victim");
  const std::string target = dir.File("save.bin");
  const std::string pid = std::to_string(::getpid());
  // The link is named after the target followed by ".~xan" and this process's id, and it points at
  // "victim".
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), (target + ".~xan" + pid).c_str()), 0);
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes("saved");
  stream->SaveToFileForcingFolders(target);
  // The save still lands in the target, and the linked file keeps its own bytes.
  EXPECT_EQ(ReadFileBytes(target), "saved");
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
}

}  // namespace
}  // namespace xan

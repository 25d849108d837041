/*
 * Tests the process-wide current-directory stack, which creates, queries and loads host files by
 * normalised names and keeps a push/pop stack of working folders. Each test works inside a
 * temporary folder. Every test must end with the stack at depth 0, because the stack is shared by
 * the whole process.
 */
#include "vfs/pile_current_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_utils.h"
#include "core/stream.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "tests/support/temp_dir.h"

namespace xan::testing {
namespace {

class PileCurrentDirTest : public ::testing::Test {
 protected:
  // A reference to the process-wide stack, not a copy, so any push left unpopped would leak into
  // later tests.
  TPileCurrentDir& pile_ = PileCurrentDir();
  TTempDir dir_;
};

TEST_F(PileCurrentDirTest, CreateFileAtOverAReadOnlyFileTruncatesIt) {
  const std::string path = dir_.File("locked.txt");
  WriteFileBytes(path, "old content");
  // The target starts read-only; CreateFileAt is expected to clear the flag, truncate the file to
  // size 0 and let it be rewritten.
  ASSERT_TRUE(host::SetReadOnly(path, true));
  std::unique_ptr<TFileStream> file = pile_.CreateFileAt(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 0);
  file->WriteBuffer("new", 3);
  file->Close();
  EXPECT_EQ(ReadFileBytes(path), "new");
  EXPECT_FALSE(host::IsReadOnly(path));
}

TEST_F(PileCurrentDirTest, CreateFileAtMakesTheFoldersAndNormalisesTheName) {
  // Backslashes and ".." are resolved before any folder is made, so "a\b\..\c" becomes "a/c" and
  // folder "b" is never created.
  std::unique_ptr<TFileStream> file = pile_.CreateFileAt(dir_.path() + "\\a\\b\\..\\c\\new.txt");
  ASSERT_NE(file, nullptr);
  file->Close();
  EXPECT_TRUE(host::FileExists(dir_.File("a/c/new.txt")));
  EXPECT_FALSE(host::DirectoryExists(dir_.File("a/b")));
  // An empty name yields null instead of throwing.
  EXPECT_EQ(pile_.CreateFileAt(""), nullptr);
}

TEST_F(PileCurrentDirTest, WritersOfTheCoreCreateThroughTheStack) {
  const std::string path = dir_.File("deep/er/out.bin");
  // The core writer is expected to create the missing folders "deep/er" through the stack.
  std::unique_ptr<TStream> file = CreateFileForWriting(path);
  file->WriteBuffer("xyz", 3);
  // Resetting the stream releases it before its bytes are read back.
  file.reset();
  EXPECT_EQ(ReadFileBytes(path), "xyz");
}

TEST_F(PileCurrentDirTest, FileQueriesOnNormalisedNames) {
  WriteFileBytes(dir_.File("f.txt"), "12345");
  // Folder "sub" does not exist, yet the name resolves because "sub\.." is removed before the disk
  // is touched.
  const std::string name = dir_.path() + "\\sub\\..\\f.txt";
  EXPECT_TRUE(pile_.FileExistsAt(name));
  EXPECT_EQ(pile_.FileSizeAt(name), 5);
  // The age comes from the file's real write time, so only its presence (not -1) is checked.
  EXPECT_NE(pile_.FileAgeAt(name), -1);
  EXPECT_EQ(StreamBytes(*pile_.LoadFile(name)), "12345");
  EXPECT_TRUE(pile_.FolderExistsAt(dir_.path()));
  EXPECT_FALSE(pile_.FileExistsAt(dir_.File("none.txt")));
  // A missing file reports -1 for both size and age, while LoadFile throws an error that names it.
  EXPECT_EQ(pile_.FileSizeAt(dir_.File("none.txt")), -1);
  EXPECT_EQ(pile_.FileAgeAt(dir_.File("none.txt")), -1);
  try {
    pile_.LoadFile(dir_.File("none.txt"));
    FAIL() << "no error";
  } catch (const EPlatformError& error) {
    EXPECT_NE(std::string(error.what()).find("none.txt"), std::string::npos) << error.what();
  }
}

TEST_F(PileCurrentDirTest, PushAndPopComeInPairs) {
  const std::string before = host::CurrentDirectory();
  pile_.PushCurrentDir(dir_.path());
  EXPECT_EQ(pile_.Depth(), 1);
  // equivalent() is used because the current directory may be spelt differently from dir_.path()
  // (separators or links) while naming the same folder.
  EXPECT_TRUE(std::filesystem::equivalent(host::ToHostPath(host::CurrentDirectory()), dir_.path()));
  pile_.PopCurrentDir();
  EXPECT_EQ(pile_.Depth(), 0);
  EXPECT_EQ(host::CurrentDirectory(), before);
  // Popping an empty stack is a caller error.
  EXPECT_THROW(pile_.PopCurrentDir(), ECallerError);
  // Pushing a folder that does not exist throws and leaves the depth unchanged.
  EXPECT_THROW(pile_.PushCurrentDir(dir_.File("missing")), EPlatformError);
  EXPECT_EQ(pile_.Depth(), 0);
}

}  // namespace
}  // namespace xan::testing

// Path splitting and normalisation (Windows behaviour kept for Windows
// input, POSIX input accepted), and the file helpers' quiet failures.
#include "core/file_utils.h"

#include <gtest/gtest.h>

#include "core/new_string_list.h"
#include "platform/host_file.h"
#include "platform/host_fs.h"
#include "tests/support/temp_dir.h"

namespace xan {
namespace {

using testing::TTempDir;
using testing::WriteFileBytes;

// ".." removes the folder before it; a ".." with no folder left to remove is dropped but its
// separator stays, giving a doubled separator; "." is left alone; POSIX input comes back with
// backslashes after the first component.
TEST(FileUtilsTest, NormalizePathCases) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\b.txt"},         // nothing to resolve: unchanged
      {"C:\\a\\..\\..\\b.txt", "C:\\\\b.txt"},  // extra ".." dropped, both separators kept
      {"C:\\a\\x\\..\\b.txt", "C:\\a\\b.txt"},
      {"C:\\a\\.\\b.txt", "C:\\a\\.\\b.txt"},  // "." is kept as it is
      {"\\\\srv\\share\\a\\..\\f", "\\\\srv\\share\\\\f"},
      {"/home/me/x/../Games/f.dat", "/home\\me\\Games\\f.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(NormalizePath(c.input), c.expected);
  }
}

// A path starting with ".." is resolved against the current folder: from dir/x/y, "..\a\b.txt"
// becomes dir/x/a/b.txt.
TEST(FileUtilsTest, NormalizePathPrefixesTheCurrentFolderForLeadingDots) {
  TTempDir dir;
  ASSERT_TRUE(host::CreateDirectories(dir.path() + "/x/y"));
  const std::string saved = host::CurrentDirectory();
  // The current folder is process-wide, so it is restored right after NormalizePath runs, before
  // any expectation can end the test.
  ASSERT_TRUE(host::SetCurrentDirectory(dir.path() + "/x/y"));
  const std::string normalized = NormalizePath("..\\a\\b.txt");
  ASSERT_TRUE(host::SetCurrentDirectory(saved));
  // Both sides go through ToHostPath so separator style does not affect the comparison.
  EXPECT_EQ(host::ToHostPath(normalized), host::ToHostPath(dir.path() + "/x/a/b.txt"));
}

TEST(FileUtilsTest, PartsOfAPath) {
  EXPECT_EQ(FileNamePart("C:\\Jeux\\The Tarvolians.exe"), "The Tarvolians.exe");
  // A drive-relative path with no separator still yields the name after the drive.
  EXPECT_EQ(FileNamePart("C:file.txt"), "file.txt");
  EXPECT_EQ(FileNamePart("/opt/game/data.dat"), "data.dat");
  EXPECT_EQ(FolderPart("C:\\Jeux\\a.exe"), "C:\\Jeux");
  // The folder of a file in a drive root keeps its trailing separator.
  EXPECT_EQ(FolderPart("C:\\a.exe"), "C:\\");
  EXPECT_EQ(DrivePart("C:\\Jeux"), "C:");
  // A UNC path's drive is the server and share; a POSIX path has no drive.
  EXPECT_EQ(DrivePart("\\\\srv\\share\\x"), "\\\\srv\\share");
  EXPECT_EQ(DrivePart("/home/me"), "");
  EXPECT_EQ(PathWithoutExtension("C:\\a\\b.tar.gz"), "C:\\a\\b.tar");
  EXPECT_EQ(ExtensionPart("C:\\a\\b.QVL"), ".QVL");
}

// A trailing separator is ignored when stepping up, and a drive root has no parent.
TEST(FileUtilsTest, ParentFolderSteps) {
  EXPECT_EQ(ParentFolder("C:\\a\\b"), "C:\\a\\");
  EXPECT_EQ(ParentFolder("C:\\a\\b\\"), "C:\\a\\");
  EXPECT_EQ(ParentFolder("C:\\a"), "C:\\");
  EXPECT_EQ(ParentFolder("C:\\"), "");
}

TEST(FileUtilsTest, SplitPathIntoFolders) {
  // With false the file name loses its extension and the drive keeps its separator.
  const TSplitPath split = SplitPathIntoFoldersVector("C:\\Data\\Cartes\\x.tga", false);
  EXPECT_EQ(split.file_name, "x");
  EXPECT_EQ(split.drive, "C:\\");
  EXPECT_EQ(split.folders, (std::vector<std::string>{"Data", "Cartes"}));
  // With the flag left out the name keeps its extension; a relative path has an empty drive, and
  // case is kept as given.
  const TSplitPath relative = SplitPathIntoFoldersVector("DATA\\CARTES\\X.TGA");
  EXPECT_EQ(relative.drive, "");
  EXPECT_EQ(relative.folders, (std::vector<std::string>{"DATA", "CARTES"}));
  EXPECT_EQ(relative.file_name, "X.TGA");
}

TEST(FileUtilsTest, GeneratedFolderCountAndWildcards) {
  // An empty path passes; the generated folder name matches caselessly, so two such folders fail.
  EXPECT_TRUE(HasAtMostOneGeneratedFolder(""));
  EXPECT_TRUE(HasAtMostOneGeneratedFolder("Data\\zzGen\\a.qvlBin"));
  EXPECT_FALSE(HasAtMostOneGeneratedFolder("Data\\ZZGEN\\zzgen\\a.qvlBin"));
  // Literals are upper-cased and regex metacharacters escaped; "*" becomes any run of characters
  // outside the set a file name cannot hold, and "?" one such character.
  EXPECT_EQ(WildcardToRegex("*.tga"), "[^/:\\*\\?\\\"<>|]*\\.TGA");
  EXPECT_EQ(WildcardToRegex("a(1)$"), "A\\(1\\)\\$");
  EXPECT_EQ(WildcardToRegex("[a]+{2}^|.?"), "\\[A\\]\\+\\{2\\}\\^\\|\\.[^/:\\*\\?\\\"<>|]");
}

TEST(FileUtilsTest, SizeByNameIsMinusOneWhenMissingFolderOrWriteLocked) {
  TTempDir dir;
  WriteFileBytes(dir.File("five.bin"), "12345");
  // Gives the size of an existing file, and -1 for a missing file or a folder.
  EXPECT_EQ(GetFileSizeByName(dir.File("five.bin")), 5);
  EXPECT_EQ(GetFileSizeByName(dir.File("missing.bin")), -1);
  EXPECT_EQ(GetFileSizeByName(dir.path()), -1);
  // Held open for read-write while the size is asked; the call then gives -1 even though sharing
  // is not denied.
  host::THostFile writer =
      host::THostFile::Open(dir.File("five.bin"), host::FileAccess::kReadWrite, host::FileShare::kDenyNone);
  EXPECT_EQ(GetFileSizeByName(dir.File("five.bin")), -1);
}

TEST(FileUtilsTest, DeleteFileForceRemovesReadOnlyAndIgnoresMissing) {
  TTempDir dir;
  WriteFileBytes(dir.File("ro.bin"), "x");
  ASSERT_TRUE(host::SetReadOnly(dir.File("ro.bin"), true));
  EXPECT_TRUE(IsReadOnly(dir.File("ro.bin")));
  // Clears the read-only mark and deletes the file.
  DeleteFileForce(dir.File("ro.bin"));
  EXPECT_FALSE(host::FileExists(dir.File("ro.bin")));
  // A second call on a missing file must not throw.
  DeleteFileForce(dir.File("ro.bin"));  // missing: nothing happens
}

}  // namespace
}  // namespace xan

namespace xan {
namespace {

class FileSearchTest : public ::testing::Test {
 protected:
  // Builds a tree with mixed-case names, nested folders, a folder to exclude and a generated
  // folder, each file holding its own name.
  void SetUp() override {
    for (const char* file :
         {"a.tga", "B.TGA", "c.txt", "sub/d.tga", "sub/deep/e.tga", "skip/f.tga", "Data/zzGen/g.qvlBin"}) {
      const std::string path = dir_.File(file);
      ASSERT_TRUE(host::CreateDirectories(FolderPart(path)));
      testing::WriteFileBytes(path, file);
    }
  }
  // Drops the temporary folder and its separator and turns backslashes into slashes, so
  // expectations read the same on any host.
  std::vector<std::string> Relative(const TNewStringList& list) const {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
      std::string name = list.Get(i).substr(dir_.path().size() + 1);
      // Backslashes become slashes so the results compare with the written expectations.
      for (char& c : name) c = c == '\\' ? '/' : c;
      names.push_back(name);
    }
    return names;
  }
  testing::TTempDir dir_;
};

TEST_F(FileSearchTest, MaskSearchSpansFoldersFilesFirstAndHonoursExclusions) {
  TObjectPtr<TNewStringList> found(new TNewStringList());
  // Matches ignore case; within a folder files come before subfolders, and folders are visited in
  // name order.
  SearchFilesByMask(dir_.path() + "\\*.tga", *found, true);
  EXPECT_EQ(Relative(*found),
            (std::vector<std::string>{"a.tga", "B.TGA", "skip/f.tga", "sub/d.tga", "sub/deep/e.tga"}));
  // Each search replaces the list's earlier content; without recursion only top-level files match.
  SearchFilesByMask(dir_.path() + "\\*.tga", *found, false);
  EXPECT_EQ(Relative(*found), (std::vector<std::string>{"a.tga", "B.TGA"}));
  // Files under an excluded folder are skipped, so f.tga is left out and four of the five remain.
  TObjectPtr<TNewStringList> excluded(StringListFromArray({dir_.path() + "/skip"}));
  SearchFilesByMask(dir_.path() + "\\*.tga", *found, true, excluded.get());
  EXPECT_EQ(found->Count(), 4);
}

// A mask spelt with "/" (or a folder reached through one) and names holding
// characters that mean something in a regular expression.
TEST_F(FileSearchTest, MasksWithEitherSeparatorAndLiteralCharacters) {
  for (const char* file : {"Data/Cartes/x.qvl", "Data/Cartes/y.txt", "a[1]+{2}.tga", "q1.txt", "q22.txt"}) {
    const std::string path = dir_.File(file);
    ASSERT_TRUE(host::CreateDirectories(FolderPart(path)));
    testing::WriteFileBytes(path, file);
  }
  struct Case {
    const char* name;
    std::string mask;
    bool recursive;
    std::vector<std::string> expected;
  };
  // A mask with an unmatched bracket finds nothing rather than failing, and "?" matches exactly
  // one character, so q22.txt is left out.
  const Case cases[] = {
      {"slashes in the mask", dir_.path() + "/Data/Cartes/*.qvl", false, {"Data/Cartes/x.qvl"}},
      {"folder ending in a slash", dir_.path() + "/Data/Cartes/" + "*.TXT", false, {"Data/Cartes/y.txt"}},
      {"slashes, recursive", dir_.path() + "/Data/*.qvl", true, {"Data/Cartes/x.qvl"}},
      {"brackets, plus and braces", dir_.path() + "/a[1]+{2}.tga", false, {"a[1]+{2}.tga"}},
      {"an unmatched bracket", dir_.path() + "/a[1.tga", false, {}},
      {"question mark: one character", dir_.path() + "/q?.txt", false, {"q1.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjectPtr<TNewStringList> found(new TNewStringList());
    SearchFilesByMask(c.mask, *found, c.recursive);
    EXPECT_EQ(Relative(*found), c.expected);
  }
}

TEST_F(FileSearchTest, NamedAndUpwardsSearches) {
  TObjectPtr<TNewStringList> found(new TNewStringList());
  // The name matches caselessly and is searched through all subfolders.
  SearchFilesNamed(dir_.path(), "E.TGA", *found);
  EXPECT_EQ(Relative(*found), (std::vector<std::string>{"sub/deep/e.tga"}));
  // Climbs past the missing folders to the nearest existing one, sub, and finds its matches
  // together with those of its subfolder.
  SearchFilesUpwards(dir_.path() + "\\sub\\missing\\gone\\*.tga", *found);
  EXPECT_EQ(Relative(*found), (std::vector<std::string>{"sub/d.tga", "sub/deep/e.tga"}));
  // A missing folder yields an empty list, replacing the earlier result.
  SearchFilesRecursive(dir_.path() + "/nowhere", *found, true);
  EXPECT_EQ(found->Count(), 0);
}

}  // namespace
}  // namespace xan

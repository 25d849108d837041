// Mapping framework paths onto the host: both separators, case-insensitive
// components, accents in Windows-1252, drive letters.
#include "platform/host_fs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text_encoding.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::ReadFileBytes;
using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

TEST(HostFsTest, ExistingComponentsAreFoundWhateverTheCase) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.path() + "/The Tarvolians/Data"));
  WriteFileBytes(dir.path() + "/The Tarvolians/The Tarvolians.exe", "exe");
  // Backslashes also work as separators, and each existing component is matched regardless of
  // case.
  EXPECT_TRUE(FileExists(dir.path() + "\\the tarvolians\\THE TARVOLIANS.EXE"));
  EXPECT_TRUE(DirectoryExists(dir.path() + "/THE TARVOLIANS/data"));
  // ToHostPath swaps matched components for their on-disk spelling.
  EXPECT_EQ(ToHostPath(dir.path() + "\\the tarvolians\\data\\New.txt"),
            dir.path() + "/The Tarvolians/Data/New.txt");  // new names keep their case
}

// A path missing as written: found when only the case differs, in its
// last component or in a folder above it, and missing otherwise.
TEST(HostFsTest, MissingPathsAreResolvedOnlyWhereTheCaseDiffers) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.path() + "/Data/Carte19"));
  WriteFileBytes(dir.path() + "/Data/Carte19/Monstres.qvl", "x");
  // Each case pairs a path below the temp folder with whether FileExists should find it.
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {"/Data/Carte19/Monstres.qvl", true},  {"/Data/Carte19/MONSTRES.QVL", true},
      {"/DATA/carte19/Monstres.qvl", true},  {"/data/CARTE19/monstres.QVL", true},
      {"/Data/Carte19/Monstres.dep", false}, {"/DATA/Carte19/Monstres.dep", false},
      {"/Data/Carte20/Monstres.qvl", false}, {"/Data/Carte19/Monstres.qvl/x", false},
  };
  // Case variants in any component are found. A different extension, a different folder, or a path
  // continuing below a file is not.
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(dir.path() + c.path), c.exists) << c.path;
  }
  EXPECT_EQ(ToHostPath(dir.path() + "/data/carte19/New.qvl"), dir.path() + "/Data/Carte19/New.qvl");
  // An existing file's on-disk spelling replaces the case that was asked for.
  EXPECT_EQ(ToHostPath(dir.path() + "/Data/Carte19/monstres.QVL"), dir.path() + "/Data/Carte19/Monstres.qvl");
}

TEST(HostFsTest, AccentedFolderNamesTravelAsUtf8) {
  TTempDir dir;
  // The name is given in Windows-1252 bytes. The write below, through the UTF-8 spelling of the
  // same name, shows it was created on disk in UTF-8.
  const std::string folder = dir.path() + "/R\xE9pertoire \xE9t\xE9";  // Répertoire été
  ASSERT_TRUE(CreateDirectories(folder));
  // The upper-case accented spelling also matches, so case folding covers the accented letters and
  // not only ASCII.
  EXPECT_TRUE(DirectoryExists(dir.path() + "/R\xC9PERTOIRE \xC9T\xC9"));
  bool found = false;
  // ListDirectory returns names converted back to Windows-1252, so the comparison uses the
  // original bytes.
  for (const DirEntry& entry : ListDirectory(dir.path())) {
    found = found || entry.name == "R\xE9pertoire \xE9t\xE9";
  }
  EXPECT_TRUE(found);
  WriteFileBytes(dir.path() + "/R\xC3\xA9pertoire \xC3\xA9t\xC3\xA9/f.txt", "utf8 on disk");
  // The file written through the UTF-8 path is found through the Windows-1252 path with a
  // backslash separator.
  EXPECT_TRUE(FileExists(folder + "\\f.txt"));
}

TEST(HostFsTest, DriveLettersMapToTheWinePrefix) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.path() + "/dosdevices/c:/Program Files"));
  // WINEPREFIX is saved so it can be restored, or unset if it was absent, leaving the environment
  // as it was.
  const char* saved = std::getenv("WINEPREFIX");
  const std::string saved_value = saved != nullptr ? saved : "";
  ::setenv("WINEPREFIX", dir.path().c_str(), 1);
  // C: maps to the prefix's dosdevices/c: folder, and the rest of the path matches regardless of
  // case. D: has no entry there, so it is missing.
  EXPECT_TRUE(DirectoryExists("C:\\program files"));
  EXPECT_FALSE(DirectoryExists("D:\\"));
  if (saved != nullptr) {
    ::setenv("WINEPREFIX", saved_value.c_str(), 1);
  } else {
    ::unsetenv("WINEPREFIX");
  }
}

TEST(HostFsTest, CopyReplacesButNeverAReadOnlyTarget) {
  TTempDir dir;
  WriteFileBytes(dir.File("a"), "source");
  WriteFileBytes(dir.File("b"), "old");
  // With the third argument true the copy refuses an existing target. With false the target is
  // overwritten.
  EXPECT_FALSE(CopyFile(dir.File("a"), dir.File("b"), true));
  EXPECT_TRUE(CopyFile(dir.File("a"), dir.File("b"), false));
  EXPECT_EQ(ReadFileBytes(dir.File("b")), "source");
  ASSERT_TRUE(SetReadOnly(dir.File("b"), true));
  WriteFileBytes(dir.File("a"), "newer");
  // A read-only target is never overwritten and keeps its earlier content.
  EXPECT_FALSE(CopyFile(dir.File("a"), dir.File("b"), false));
  EXPECT_EQ(ReadFileBytes(dir.File("b")), "source");
}

TEST(HostFsTest, DosDateTimePacking) {
  struct tm when = {};
  // tm_year counts from 1900 and tm_mon from 0, so month index 5 is month 6. tm_isdst = -1 lets
  // mktime choose daylight saving for local time.
  when.tm_year = 2003 - 1900;
  when.tm_mon = 5;
  when.tm_mday = 17;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 30;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const uint32_t packed = PackDosDateTime(t);
  // The top seven bits hold years since 1980: 2003 - 1980 = 23. Below them come the 1-based month,
  // day, hour and minute.
  EXPECT_EQ(packed >> 25, 23u);
  EXPECT_EQ((packed >> 21) & 0xF, 6u);
  EXPECT_EQ((packed >> 16) & 0x1F, 17u);
  EXPECT_EQ((packed >> 11) & 0x1F, 13u);
  EXPECT_EQ((packed >> 5) & 0x3F, 45u);
  // The low five bits hold seconds halved, so 30 seconds packs as 15.
  EXPECT_EQ(packed & 0x1F, 15u);
  // The round trip is exact only because the seconds are even, and halving them drops nothing.
  EXPECT_EQ(UnpackDosDateTime(packed), t);
}

TEST(TextEncodingTest, RoundTripAndFolding) {
  // The sample mixes ASCII with high bytes, some from the 0x80 to 0x9F range. Each high byte
  // becomes a multi-byte UTF-8 sequence.
  const std::string cp1252 = "Patch appliqu\xE9. \x80 \x9C\xC6";
  EXPECT_EQ(Cp1252ToUtf8(cp1252), "Patch appliqu\xC3\xA9. \xE2\x82\xAC \xC5\x93\xC3\x86");
  bool lossless = false;
  // The conversion back restores every byte and reports lossless when every character has a
  // Windows-1252 byte.
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(cp1252), &lossless), cp1252);
  EXPECT_TRUE(lossless);
  // A character with no Windows-1252 byte becomes a question mark and clears lossless.
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD", &lossless), "?");
  EXPECT_FALSE(lossless);
  // CompareTextCaseless folds accented letters too. CompareAsciiCaseless and UpperAscii change
  // only a to z.
  EXPECT_EQ(CompareTextCaseless("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_NE(CompareAsciiCaseless("\xE9", "\xC9"), 0);
  EXPECT_EQ(UpperAscii(std::string_view("a\xE9z")), "A\xE9Z");
}

TEST(TextEncodingTest, ControlBytesAreEscapedForTheTerminal) {
  struct Case {
    const char* name;
    std::string text;
    bool keep_line_breaks;
    std::string shown;
  };
  // Accented letters and 0x80 pass through unchanged. ESC, BEL, DEL and the listed high bytes
  // become \x plus two upper-case hex digits. With keep_line_breaks, newline and tab pass through,
  // but carriage return is still escaped.
  const Case cases[] = {
      {"plain name", "DATA\\X.TGA \xE9t\xE9 \x80", false, "DATA\\X.TGA \xE9t\xE9 \x80"},
      {"escape sequence",
       "A\x1B[2J\x07"
       "B",
       false, "A\\x1B[2J\\x07B"},
      {"delete and C1 controls", "\x7F\x81\x8D\x8F\x90\x9D", false, "\\x7F\\x81\\x8D\\x8F\\x90\\x9D"},
      {"line breaks in names", "a\nb\tc\rd", false, "a\\x0Ab\\x09c\\x0Dd"},
      {"line breaks in messages", "a\nb\tc\rd", true, "a\nb\tc\\x0Dd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControlBytes(c.text, c.keep_line_breaks), c.shown);
  }
}

}  // namespace
}  // namespace xan::host

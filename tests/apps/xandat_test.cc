// xandat run as a separate program on hostile inputs: names that would
// drive the terminal, links planted in the folder it extracts to or beside
// the archive it rewrites, and entries that land on one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace xan::testing {
namespace {

// Outcome of one xandat run; `exit_code` stays -1 unless the child was waited for and exited
// normally, so it stays -1 when a signal ended the child, for instance.
struct TRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs xandat with `args` in `folder`, capturing both outputs.
TRun Xandat(const std::string& folder, const std::vector<std::string>& args) {
  // Both capture files live in `folder` and are deleted before returning, so later runs and folder
  // checks do not meet them.
  const std::string out_path = folder + "/.stdout";
  const std::string err_path = folder + "/.stderr";
  const pid_t child = ::fork();
  // In the child, every set-up failure exits with 127, which the parent then reports as the exit
  // code.
  if (child == 0) {
    // Changing into `folder` makes the relative paths in `args`, such as "a.dat" or "in", resolve
    // there.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    // argv[0] is the program path itself, and the list ends with the null pointer that execv
    // requires.
    std::vector<char*> argv = {const_cast<char*>(XAN_XANDAT)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(XAN_XANDAT, argv.data());
    ::_exit(127);
  }
  TRun run;
  int status = 0;
  // A failed fork skips the wait and leaves -1; the capture files are read in either case.
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  run.out = ReadFileBytes(out_path);
  run.err = ReadFileBytes(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return run;
}

// Creates the missing parent folders of `relative` before writing, so nested names like
// "in/data/x.txt" need no set-up.
void WriteUnder(const TTempDir& dir, const std::string& relative, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(dir.File(relative)).parent_path());
  WriteFileBytes(dir.File(relative), bytes);
}

// Stored names come out upper-cased, and list must print each control byte as a \x escape with two
// hex digits instead of the byte itself.
TEST(XandatTest, ListShowsControlBytesInNamesEscaped) {
  TTempDir dir;
  WriteUnder(dir, "in/red\x1B[31m\x07.txt", "x");
  // --root in makes entry names relative to "in", so the file is listed under its own name.
  ASSERT_EQ(Xandat(dir.path(), {"create", "a.dat", "--root", "in", "in"}).exit_code, 0);
  const TRun list = Xandat(dir.path(), {"list", "a.dat"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("RED\\x1B[31M\\x07.TXT"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(list.out.find('\x07'), std::string::npos);
}

// A FAT written as QVL text (the TDataFatComponent's Version member, and
// compressed names whose folder codes are a carriage return, a line feed
// and a Ctrl-Z) lists and extracts as the binary one does.
TEST(XandatTest, ATextTableOfContentsReadsAsTheBinaryOne) {
  TTempDir dir;
  // The names and contents include an apostrophe, NUL, CR and LF bytes and an empty file; both
  // archives are built from the same folder.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"SKY/ciel.txt", "bleu"},
      {"CUTSCENE/l'intro.txt", "texte"},
      {"ZZGEN_999/b.bin", std::string("\0\r\n", 3)},
      {"a.txt", ""}};
  for (const auto& [name, bytes] : files) WriteUnder(dir, "in/" + name, bytes);
  ASSERT_EQ(Xandat(dir.path(), {"create", "bin.dat", "--root", "in", "in"}).exit_code, 0);
  // The four codecs are given in the order encoding, compression, first encryption, second
  // encryption.
  const TRun create = Xandat(dir.path(), {"create", "text.dat", "--root", "in", "--fat-codecs",
                                          "qvltext,lzo,nocrypt,nocrypt", "in"});
  ASSERT_EQ(create.exit_code, 0) << create.err;
  // The info line is matched as exact text, spacing included.
  EXPECT_NE(Xandat(dir.path(), {"info", "text.dat"}).out.find("EncodingCodec           1 QVLText"),
            std::string::npos);
  const TRun binary_list = Xandat(dir.path(), {"list", "bin.dat"});
  const TRun text_list = Xandat(dir.path(), {"list", "text.dat"});
  EXPECT_EQ(text_list.exit_code, 0) << text_list.err;
  // The same folder packed both ways must list byte for byte alike.
  EXPECT_EQ(text_list.out, binary_list.out);
  ASSERT_EQ(Xandat(dir.path(), {"extract", "text.dat", "-C", "out"}).exit_code, 0);
  for (const auto& [name, bytes] : files) {
    // Extracted paths follow the upper-cased stored names, so "CUTSCENE/l'intro.txt" is read from
    // "out/CUTSCENE/L'INTRO.TXT"; the unsigned char cast keeps toupper defined for bytes above
    // 127.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ReadFileBytes(dir.File("out/" + upper)), bytes) << name;
  }
  // An entry added through the text FAT keeps it.
  WriteUnder(dir, "more/c.txt", "c");
  ASSERT_EQ(Xandat(dir.path(), {"add", "text.dat", "--root", "more", "more"}).exit_code, 0);
  EXPECT_NE(Xandat(dir.path(), {"list", "text.dat"}).out.find("C.TXT"), std::string::npos);
  // Adding rewrites the FAT, which must stay in QVLText and not fall back to another encoding.
  EXPECT_NE(Xandat(dir.path(), {"info", "text.dat"}).out.find("EncodingCodec           1 QVLText"),
            std::string::npos);
}

// out/data is a link to a sibling folder, and the entry for data/x.txt would be extracted through
// it; the run must fail and write nothing into "outside".
TEST(XandatTest, ExtractNeverFollowsALinkBelowTheTargetFolder) {
  TTempDir dir;
  WriteUnder(dir, "in/data/x.txt", "x");
  ASSERT_EQ(Xandat(dir.path(), {"create", "a.dat", "--root", "in", "in"}).exit_code, 0);
  std::filesystem::create_directories(dir.File("out"));
  std::filesystem::create_directories(dir.File("outside"));
  std::filesystem::create_directory_symlink("../outside", dir.File("out/data"));
  const TRun extract = Xandat(dir.path(), {"extract", "a.dat", "-C", "out"});
  EXPECT_NE(extract.exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outside")));
}

// The stored names upper-case only the ASCII letters, as the expected messages show; extraction
// must still see both entries landing on one file, exit with 4, quote both names and create no
// "out" folder at all.
TEST(XandatTest, ExtractRefusesTwoEntriesLandingOnOneFileNamingBoth) {
  TTempDir dir;
  WriteUnder(dir, "in/\xC3\xA9t\xC3\xA9.txt", "lower");  // été.txt
  WriteUnder(dir, "in/\xC3\x89T\xC3\x89.txt", "upper");  // ÉTÉ.txt
  ASSERT_EQ(Xandat(dir.path(), {"create", "a.dat", "--root", "in", "in"}).exit_code, 0);
  const TRun extract = Xandat(dir.path(), {"extract", "a.dat", "-C", "out"});
  EXPECT_EQ(extract.exit_code, 4);
  EXPECT_NE(extract.err.find("\"\xC3\xA9T\xC3\xA9.TXT\""), std::string::npos) << extract.err;
  EXPECT_NE(extract.err.find("\"\xC3\x89T\xC3\x89.TXT\""), std::string::npos) << extract.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

// a.dat.tmp is a link to "victim", planted before both create and add rewrite the archive; the
// victim must keep its bytes, and both entries must list, showing the rewrites still succeeded.
TEST(XandatTest, RewritesNeverWriteThroughALinkBesideTheArchive) {
  TTempDir dir;
  WriteUnder(dir, "in/x.txt", "x");
  WriteFileBytes(dir.File("victim"), "victim");
  std::filesystem::create_symlink(dir.File("victim"), dir.File("a.dat.tmp"));
  ASSERT_EQ(Xandat(dir.path(), {"create", "a.dat", "--root", "in", "in"}).exit_code, 0);
  WriteUnder(dir, "in/y.txt", "y");
  ASSERT_EQ(Xandat(dir.path(), {"add", "a.dat", "--root", "in", "in/y.txt"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
  const TRun list = Xandat(dir.path(), {"list", "a.dat"});
  EXPECT_NE(list.out.find("X.TXT"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Y.TXT"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace xan::testing

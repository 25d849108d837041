// qvl compile, qvl load and xanvfs ls-virtual run as programs over a data
// root of QVL files (templates, a semantic group, references across files),
// then over the same data packed into an archive by xandat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace xan::testing {
namespace {

// What a test compares after one tool run. The expected texts below match `output` exactly, so
// whatever a tool prints on either stream is part of the comparison.
struct TToolRun {
  std::string output;  // standard output then standard error
  int exit_code = -1;
};

// The arguments reach the shell unquoted. Each string must already be split and escaped as the
// shell reads it; this is why the backslashes of kLoadArguments are doubled twice.
TToolRun RunTool(const std::string& tool, const std::string& arguments) {
  const TProgramRun run = RunShellCommand(std::string(XAN_TOOLS_DIR) + "/" + tool + " " + arguments);
  return {run.out, run.exit_code};
}

// Parent folders are created first, so that a nested relative path such as
// "Data/Monstres/base.qvl" can be written into a fresh temporary directory.
void WriteUnder(const TTempDir& dir, const std::string& relative, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(dir.File(relative)).parent_path());
  WriteFileBytes(dir.File(relative), bytes);
}

// Virtual directories: streamable classes every start-up registers.
void WriteDataSet(const TTempDir& root) {
  // A template with a default parameter (Dossier = 'Data'), a semantic group and an object built
  // from the template. With the default, Tout starts at 'Data' and walks its subfolders for QVL
  // files.
  WriteUnder(root, "Data/Monstres/base.qvl",
             "TEMPLATE Qvl [Dossier = 'Data'] : TVirtualDirectory\n"
             "  StartDir = <Dossier>\n"
             "  EnumerateSubDir = TRUE\n"
             "  VirtualDirectoryEnumerator = object : TVirtualDirectoryEnumerator_QVLFiles end\n"
             "END\n"
             "GROUPE_SEMANTIQUE Ext\n"
             "  Txt = object : TVirtualDirectoryEnumerator_Extension Extension = 'txt' end\n"
             "END\n"
             "object Tout : TEMPLATE(Qvl) end\n");
  // Both objects use names defined in base.qvl (Ext.Txt and Qvl). This file can only be resolved
  // once base.qvl has been read.
  WriteUnder(
      root, "Data/Monstres/orcs.qvl",
      "object TxtEnum : PROTOTYPE(Ext.Txt) end\n"
      "object Textes : TEMPLATE(Qvl) Dossier = 'Data\\Monstres' VirtualDirectoryEnumerator = TxtEnum end\n");
  // This file uses objects of both monster files through relative names, so it depends on the
  // whole Monstres folder.
  WriteUnder(root, "Data/Carte.qvl",
             "object Union : TVirtualDirectoryUnion List = [Monstres/Tout, Monstres/Textes] end\n");
}

// The C++ text "Data\\\\Monstres" becomes Data\\Monstres for the shell, which passes Data\Monstres
// to the tool: backslash-separated names, as the loader prints them back.
const char* const kLoadArguments =
    "Data\\\\Monstres\\\\base.qvl Data\\\\Monstres\\\\orcs.qvl Data\\\\Carte.qvl";

// One line per loaded object, name then class, separated by a tab. They come in name order, not
// load order: Textes precedes Tout even though Tout's file loads first. TxtEnum reports the class
// of the prototype it was built from.
const char* const kObjects = "Data/Monstres/Textes\tTVirtualDirectory\n"
                             "Data/Monstres/Tout\tTVirtualDirectory\n"
                             "Data/Monstres/TxtEnum\tTVirtualDirectoryEnumerator_Extension\n"
                             "Data/Union\tTVirtualDirectoryUnion\n";

TEST(QvlDataToolsTest, CompileWritesTwinsOnceAndLoadReadsThemFromFoldersAndFromAnArchive) {
  TTempDir root;
  WriteDataSet(root);
  // The map uses the monsters: their folder goes first.
  const std::string compile = "compile --data-root " + root.path() + " " + root.File("Data/Monstres") + " " +
                              root.File("Data/Carte.qvl");
  // The Monstres folder is named before Carte.qvl, so the files Carte.qvl depends on are compiled
  // first. Each twin goes to a zzGen folder beside its source, and the dependency record sits next
  // to the source file.
  const TToolRun first = RunTool("qvl", compile);
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(first.output, "3 files: 3 parsed, 3 twins written, 0 twins current\n");
  EXPECT_TRUE(std::filesystem::exists(root.File("Data/Monstres/zzGen/orcs.qvlBin")));
  EXPECT_TRUE(std::filesystem::exists(root.File("Data/Monstres/orcs.dependency.Q$V$L")));
  // Nothing changed since the first run, so every twin is current and no file is parsed again.
  const TToolRun second = RunTool("qvl", compile);
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(second.output, "3 files: 0 parsed, 0 twins written, 3 twins current\n");

  // Each file is read from the twin the compile wrote, not parsed from its text.
  const TToolRun load = RunTool("qvl", "load --data-root " + root.path() + " " + kLoadArguments);
  EXPECT_EQ(load.exit_code, 0) << load.output;
  EXPECT_EQ(load.output, std::string("Data\\Monstres\\base.qvl: twin\n"
                                     "Data\\Monstres\\orcs.qvl: twin\n"
                                     "Data\\Carte.qvl: twin\n") +
                             kObjects);

  // The same data packed: loaded from an empty root through the archive.
  TTempDir packed;
  const std::string archive = packed.File("data.dat");
  // The archive holds the Data folder with paths relative to the root.
  const TToolRun pack =
      RunTool("xandat", "create " + archive + " --root " + root.path() + " " + root.File("Data"));
  ASSERT_EQ(pack.exit_code, 0) << pack.output;
  TTempDir empty;
  // The data root is empty, so any file found can only come from the archive. The JSON output
  // carries the same files and objects as the text form above.
  const TToolRun from_archive = RunTool(
      "qvl", "load --json --data-root " + empty.path() + " --archive " + archive + " " + kLoadArguments);
  EXPECT_EQ(from_archive.exit_code, 0) << from_archive.output;
  EXPECT_EQ(from_archive.output,
            "{\"files\": [{\"file\": \"Data\\\\Monstres\\\\base.qvl\", \"from\": \"twin\"}, "
            "{\"file\": \"Data\\\\Monstres\\\\orcs.qvl\", \"from\": \"twin\"}, "
            "{\"file\": \"Data\\\\Carte.qvl\", \"from\": \"twin\"}], \"objects\": ["
            "{\"name\": \"Data/Monstres/Textes\", \"class\": \"TVirtualDirectory\"}, "
            "{\"name\": \"Data/Monstres/Tout\", \"class\": \"TVirtualDirectory\"}, "
            "{\"name\": \"Data/Monstres/TxtEnum\", \"class\": \"TVirtualDirectoryEnumerator_Extension\"}, "
            "{\"name\": \"Data/Union\", \"class\": \"TVirtualDirectoryUnion\"}]}\n");

  // A virtual directory over the archive lists the sources of its twins.
  WriteUnder(packed, "vd.qvl",
             "object Tous : TVirtualDirectory StartDir = 'Data' EnumerateSubDir = TRUE\n"
             "  VirtualDirectoryEnumerator = object : TVirtualDirectoryEnumerator_QVLFiles end\n"
             "end\n");
  // Paths come out in upper case, in name order, whatever case the files were written in.
  const TToolRun listed =
      RunTool("xanvfs", "--archive " + archive + " ls-virtual " + packed.File("vd.qvl") + " Tous");
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  EXPECT_EQ(listed.output, "DATA\\CARTE.QVL\nDATA\\MONSTRES\\BASE.QVL\nDATA\\MONSTRES\\ORCS.QVL\n");
  // An object name the file does not define makes the tool exit with 1.
  EXPECT_EQ(RunTool("xanvfs", "--archive " + archive + " ls-virtual " + packed.File("vd.qvl") + " Absent")
                .exit_code,
            1);
}

TEST(QvlDataToolsTest, CompileNamesEveryFileThatFailsAndExitsOne) {
  TTempDir root;
  WriteUnder(root, "a.qvl", "object A : TVirtualDirectory StartDir = 'x' end\n");
  WriteUnder(root, "b.qvl", "object B : TVirtualDirectory StartDir = = end\n");
  // A parse error in one file does not stop the others: a.qvl still gets its twin.
  const TToolRun run = RunTool("qvl", "compile --data-root " + root.path() + " " + root.path());
  EXPECT_EQ(run.exit_code, 1) << run.output;
  // Only the prefix up to the line number is checked, so the column the parser reports is not
  // fixed by this test.
  EXPECT_NE(run.output.find("b.qvl: warning: Erreur de parse sur le fichier \"b.qvl\" en (1, "),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("2 files: 1 parsed, 1 twins written, 0 twins current\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("b.qvl: error: not loaded\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("a.qvl: error"), std::string::npos) << run.output;
}

TEST(QvlDataToolsTest, CompileFailsAFileWhoseNamesStayUnresolved) {
  TTempDir root;
  WriteDataSet(root);
  // In name order the map comes before the monsters it uses.
  const TToolRun run = RunTool("qvl", "compile --data-root " + root.path() + " " + root.File("Data"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Data\\Carte.qvl: error: names left unresolved (no twin written)\n"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(std::filesystem::exists(root.File("Data/zzGen/Carte.qvlBin")));
}

// Neither the file nor its twin: the headless answer to the question is
// Abort (Retry is the only other button), printed, and the run fails.
TEST(QvlDataToolsTest, AFileMissingWithItsTwinIsAskedAboutAndAbortsTheLoad) {
  TTempDir root;
  // The data root is empty, so neither absent.qvl nor any twin of it exists.
  const TToolRun run = RunTool("qvl", "load --data-root " + root.path() + " absent.qvl");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("absent.qvl: warning: Le fichier [absent.qvl] n'existe pas."), std::string::npos)
      << run.output;
}

TEST(QvlDataToolsTest, APathOutsideTheDataRootIsABadCommandLine) {
  TTempDir root;
  TTempDir elsewhere;
  WriteUnder(elsewhere, "a.qvl", "object A : TVirtualDirectory end\n");
  // Exit code 2 marks a bad command line, as distinct from 1 for a failed file.
  EXPECT_EQ(RunTool("qvl", "compile --data-root " + root.path() + " " + elsewhere.File("a.qvl")).exit_code,
            2);
  // An --archive option with no path after it is also rejected as a bad command line.
  EXPECT_EQ(RunTool("qvl", "load --data-root " + root.path() + " --archive").exit_code, 2);
}

}  // namespace
}  // namespace xan::testing

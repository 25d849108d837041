// The qvl tool, run as a program: its output lines and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace xan::qvl_test {
namespace {

struct TToolRun {
  std::string output;  // standard output then standard error
  int exit_code = -1;
};

// The arguments are joined to the tool's path by one space and handed to the shell as one command
// line.
TToolRun RunQvl(const std::string& arguments) {
  const testing::TProgramRun run = testing::RunShellCommand(std::string(XAN_QVL_TOOL) + " " + arguments);
  return {run.out, run.exit_code};
}

TEST(QvlToolTest, TablesSummary) {
  // The counts match the parse table facts: 132 productions, 289 states, no conflict lists and one
  // error state.
  const TToolRun parser = RunQvl("tables --parser");
  EXPECT_EQ(parser.exit_code, 0);
  for (const char* line : {"productions 132\n", "states 289\n", "conflict-lists 0\n", "error-states 1\n",
                           "sync-set %error HEADER NAMESPACE OBJECT CONST template GroupPrototype inherited "
                           "GROUPE_SEMANTIQUE\n"}) {
    EXPECT_NE(parser.output.find(line), std::string::npos) << line;
  }
  // --parser prints no lexer lines.
  EXPECT_EQ(parser.output.find("lexer-lists"), std::string::npos);
  const TToolRun lexer = RunQvl("tables --lexer");
  EXPECT_EQ(lexer.exit_code, 0);
  EXPECT_NE(lexer.output.find("lexer-lists 6\nlexer-list-0-states "), std::string::npos) << lexer.output;
  // Lists are numbered from 0, so list 5 is the last of the six.
  EXPECT_NE(lexer.output.find("lexer-list-5-states "), std::string::npos);
}

TEST(QvlToolTest, LexPrintsEveryLexeme) {
  testing::TTempDir dir;
  testing::WriteFileBytes(dir.File("a.qvl"), "x = 'a\tb\nc' // note\n  y\r\n");
  const TToolRun run = RunQvl(dir.File("a.qvl").insert(0, "lex "));
  EXPECT_EQ(run.exit_code, 0);
  // Fields are separated by tabs, the comment yields no line, and the string's tab and newline are
  // printed escaped.
  EXPECT_EQ(run.output,
            "1:0\tName\tx\n1:2\t=\t=\n1:4\tSTRINGSTART\t'\n1:5\tSTRINGPART\ta\\tb\\nc\n2:2\tSTRINGEND\t'\n"
            "3:3\tName\ty\n");
}

TEST(QvlToolTest, ErrorsAndExitCodes) {
  testing::TTempDir dir;
  testing::WriteFileBytes(dir.File("bad.qvl"), "a\n  $ b");
  const TToolRun bad = RunQvl("lex " + dir.File("bad.qvl"));
  // A lexical error exits with 1, and the message carries path, line, column and the offending
  // text.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(
      bad.output.find(dir.File("bad.qvl") + ":2:3: error: SSLex0105e: Invalid token, Line 2, Offset 3, $ "),
      std::string::npos)
      << bad.output;
  // Exit 3 for an unreadable file. Exit 2 for bad usage: a missing file argument, an unknown
  // option or an unknown command. --help exits with 0.
  EXPECT_EQ(RunQvl("lex " + dir.File("missing.qvl")).exit_code, 3);
  EXPECT_EQ(RunQvl("lex").exit_code, 2);
  EXPECT_EQ(RunQvl("tables --both").exit_code, 2);
  EXPECT_EQ(RunQvl("frobnicate").exit_code, 2);
  const TToolRun help = RunQvl("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("Usage: qvl"), std::string::npos);
}

TEST(QvlToolTest, CheckReportsEachFile) {
  testing::TTempDir dir;
  testing::WriteFileBytes(dir.File("good.qvl"), "object a : C x = 1 end\n");
  testing::WriteFileBytes(dir.File("warned.qvl"), "CONST k = 1 k = 2 END\n");
  testing::WriteFileBytes(dir.File("bad.qvl"), "object a : C\n x = end\n");
  // A clean file prints nothing and exits with 0.
  EXPECT_EQ(RunQvl("check " + dir.File("good.qvl")).output, "");
  EXPECT_EQ(RunQvl("check " + dir.File("good.qvl")).exit_code, 0);
  const TToolRun warned = RunQvl("check " + dir.File("warned.qvl"));
  // A warning alone still exits with 0.
  EXPECT_EQ(warned.exit_code, 0);
  // The message holds backslash and r as two characters, and its accented letter in UTF-8.
  EXPECT_EQ(warned.output, dir.File("warned.qvl") + ": warning: [Phase de parse du fichier : warned.qvl]\\r"
                                                    "La constante : \"k\" est initialis\xC3\xA9"
                                                    "e plusieurs fois.\"\n");
  const TToolRun mixed = RunQvl("check " + dir.File("bad.qvl") + " " + dir.File("good.qvl"));
  // One bad file makes the whole run exit with 1, even though a good file follows it.
  EXPECT_EQ(mixed.exit_code, 1);
  EXPECT_NE(mixed.output.find(dir.File("bad.qvl") + ":2:6: error: Symbols attendus : <Float> ou "),
            std::string::npos)
      << mixed.output;
  // A missing file exits with 1 here, where lex gives 3.
  EXPECT_EQ(RunQvl("check " + dir.File("missing.qvl")).exit_code, 1);
  EXPECT_EQ(RunQvl("check").exit_code, 2);
}

TEST(QvlToolTest, DumpAndFmtWriteTheModel) {
  testing::TTempDir dir;
  testing::WriteFileBytes(
      dir.File("a.qvl"),
      "GROUPE_SEMANTIQUE G v = 2 END\nobject A : C\n  X = G.v * 1.5\n  Y = 'h\xE9'\nend\n");
  const TToolRun text = RunQvl("dump " + dir.File("a.qvl"));
  EXPECT_EQ(text.exit_code, 0);
  // G.v * 1.5 folds to 3.0, the é comes out in UTF-8, and the semantic group is not written.
  EXPECT_EQ(text.output, "object A: C\n   X = 3.0\n   Y = 'h\xC3\xA9'\nend\n");
  const TToolRun json = RunQvl("dump --json " + dir.File("a.qvl"));
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.output.substr(0, 40), "{\"declarations\":[{\"kind\":\"object\",\"name\"");
  // Entry names are upper-cased: G.V.
  EXPECT_NE(json.output.find("\"semantic-groups\":[{\"name\":\"G.V\""), std::string::npos) << json.output;
  // Accented text is UTF-8 once: the document is not converted again.
  EXPECT_NE(json.output.find("\"h\xC3\xA9\""), std::string::npos) << json.output;
  const TToolRun formatted = RunQvl("fmt " + dir.File("a.qvl"));
  EXPECT_EQ(formatted.exit_code, 0);
  // fmt writes the group as well, with its entry name upper-cased.
  EXPECT_EQ(formatted.output,
            "GROUPE_SEMANTIQUE G\n   V = 2\nend\nobject A: C\n   X = 3.0\n   Y = 'h\xC3\xA9'\nend\n");
  EXPECT_EQ(RunQvl("dump").exit_code, 2);
  // fmt with two files is a usage error.
  EXPECT_EQ(RunQvl("fmt a b").exit_code, 2);
}

}  // namespace
}  // namespace xan::qvl_test

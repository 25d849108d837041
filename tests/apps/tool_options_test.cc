// The tools' command lines: --help answers on standard output with exit 0;
// an unknown command or option, a missing value or operand is a usage
// error (exit 2, the reason and a pointer to --help on standard error),
// found before any file is opened or written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_fs.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace xan::testing {
namespace {

// One run of a tool and what it must produce: `says` must begin standard output when `exit_code`
// is 0, and must appear anywhere in standard error otherwise.
struct TToolCase {
  const char* tool;
  // Only a leading "DIR" is replaced, so "DIR/a.dat" becomes the folder's path followed by
  // "/a.dat".
  std::vector<std::string> arguments;  // "DIR" stands for a fresh temporary folder
  int exit_code;
  const char* says;  // on standard output for exit 0, on standard error otherwise
};

// Several error cases name DIR/a.dat, which the loop's final check uses to show that a rejected
// command line wrote no archive.
const TToolCase kCases[] = {
    {"xandat", {"--help"}, 0, "Usage: xandat"},
    {"xandat", {}, 2, "xandat: missing COMMAND"},
    {"xandat", {"pack", "DIR/a.dat"}, 2, "unknown command 'pack'"},
    {"xandat", {"list"}, 2, "list needs ARCHIVE"},
    {"xandat", {"list", "DIR/a.dat", "--bogus"}, 2, "unknown option '--bogus' for list"},
    {"xandat", {"extract", "DIR/a.dat", "--json"}, 2, "unknown option '--json' for extract"},
    {"xandat", {"create", "DIR/a.dat", "--root"}, 2, "--root needs a value"},
    {"xandat",
     {"create", "DIR/a.dat", "--crypt", "rot13", "DIR"},
     2,
     "--crypt takes none, simple or blowfish"},
    {"xanfile", {"--help"}, 0, "Usage: xanfile"},
    {"xanfile", {}, 2, "xanfile: missing COMMAND"},
    {"xanfile", {"md5", "DIR/a"}, 2, "unknown command 'md5'"},
    {"xanfile", {"crc"}, 2, "crc needs at least one FILE"},
    {"xanfile", {"lzo", "decompress", "DIR/in", "DIR/out", "12x"}, 2, "SIZE must be a byte count"},
    {"xanfile", {"lzo", "pack", "DIR/in", "DIR/out"}, 2, "lzo needs compress IN OUT"},
    {"xanfile", {"qvlbin", "dump"}, 2, "qvlbin needs dump FILE [--network]"},
    {"xanres", {"--help"}, 0, "Usage: xanres"},
    {"xanres", {}, 2, "xanres: missing COMMAND"},
    {"xanres", {"remove", "DIR/p"}, 2, "unknown command 'remove'"},
    {"xanres", {"list"}, 2, "list needs PROGRAM"},
    {"xanres", {"set", "DIR/missing", "DIR/out", "ReadMePatch"}, 2, "expected NAME=FILE, got 'ReadMePatch'"},
    {"xanvfs", {"--help"}, 0, "Usage: xanvfs"},
    {"xanvfs", {}, 2, "xanvfs: no command"},
    {"xanvfs", {"--archive"}, 2, "--archive needs a value"},
    {"xanvfs", {"--mount", "DIR", "list"}, 2, "unknown option '--mount'"},
    {"xanvfs", {"--archive", "DIR/missing.dat", "show", "X"}, 2, "unknown command 'show'"},
    {"xanvfs", {"--archive", "DIR/missing.dat", "cat"}, 2, "cat takes one NAME"},
};

TEST(ToolOptionsTest, HelpAndUsageErrors) {
  for (const TToolCase& tool_case : kCases) {
    // A new folder for each case, so the a.dat check sees only this case's run.
    TTempDir dir;
    std::vector<std::string> arguments;
    std::string shown = tool_case.tool;
    // Each argument is taken by value, so substituting the path leaves kCases unchanged.
    for (std::string argument : tool_case.arguments) {
      // For a folder at /tmp/t, "DIR/in" becomes "/tmp/t/in" and a lone "DIR" becomes "/tmp/t".
      if (argument.starts_with("DIR")) argument.replace(0, 3, dir.path());
      arguments.push_back(argument);
      shown += " " + argument;
    }
    // Every failure below is labelled with the command line as it was actually run, paths
    // included.
    SCOPED_TRACE(shown);
    const TProgramRun run = RunProgram(std::string(XAN_TOOLS_DIR) + "/" + tool_case.tool, arguments);
    // On a wrong exit code, standard error is printed to show why.
    EXPECT_EQ(run.exit_code, tool_case.exit_code) << run.err;
    if (tool_case.exit_code == 0) {
      EXPECT_TRUE(run.out.starts_with(tool_case.says)) << run.out;
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.out, "");
    // For errors, the message may sit anywhere in standard error, and standard output must stay
    // empty.
    EXPECT_NE(run.err.find(tool_case.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("Try '") + tool_case.tool + " --help'."), std::string::npos)
        << run.err;
    // Cases that never name a.dat pass this check trivially.
    EXPECT_FALSE(host::FileExists(dir.File("a.dat"))) << "a usage error wrote the archive";
  }
}

}  // namespace
}  // namespace xan::testing

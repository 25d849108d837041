// The framework start-up runs in a process of its own (the probe), since
// it happens once per process and the class registry only grows.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "codecs/serialization_codec.h"
#include "tests/vfs/vfs_test_support.h"

extern char** environ;

namespace xan::testing {
namespace {

// The probe's exit status, or -1 when it did not exit normally.
int RunProbe(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = XAN_FRAMEWORK_STARTUP_PROBE;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(VfsTest, ArchivesOpenAfterTheFrameworkStartUpAndNotBefore) {
  ASSERT_EQ(DefaultEncodingCodec(), TQVLDatabaseCodec_QVLBin_NonOptim::Instance())
      << "archives must be written in the binary object format";
  const std::string name = "Data\\Cartes\\start.qvl";
  MakeArchive("startup.dat", {{name, "start-up bytes", static_cast<int32_t>(DosAge(2004, 1, 1))}});
  EXPECT_EQ(RunProbe({dir_.File("startup.dat"), name, "start-up bytes"}), 0) << "see the probe's lines above";
}

}  // namespace
}  // namespace xan::testing

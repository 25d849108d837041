// The archive tests start only what archives need, yet must number classes
// as the installer's whole start-up does: the network binary format writes
// class numbers, so a table of contents written by one program is read by
// another only when both registered the same classes in the same order.
#include <gtest/gtest.h>

#include "codecs/serialization_codec.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/startup_checks.h"

namespace xan::testing {
namespace {

TEST(ClassNumberingTest, RegistryIsTheWholeStartUps) {
  const TProgramRun whole = RunStartupProbe({"registry", "all"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(RegistryListing(), whole.out);
}

TEST_F(ArchiveTest, NetworkFatsWrittenHereOpenInAProgramStartedWhole) {
  ConfigureFatCodecs(TQVLDatabaseCodec_QVLBin_Reseau::Instance());
  Add(*CreateArchive(), "DATA\\CARTES\\ICI.TXT", "written by the archive tests");
  const TProgramRun read = RunStartupProbe({"read", ArchivePath(), "DATA\\CARTES\\ICI.TXT"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "written by the archive tests");
}

TEST_F(ArchiveTest, NetworkFatsWrittenByAProgramStartedWholeOpenHere) {
  const TProgramRun write =
      RunStartupProbe({"write", "network", ArchivePath(), "DATA\\LA.TXT", "written whole"});
  ASSERT_EQ(write.exit_code, 0) << write.err;
  TObjectPtr<TDataBigFile> archive = OpenArchive();
  EXPECT_EQ(archive->Header().EncodingCodec, TQVLDatabaseCodec_QVLBin_Reseau::Instance());
  EXPECT_EQ(Extract(*archive, "DATA\\LA.TXT"), "written whole");
}

}  // namespace
}  // namespace xan::testing

// The start-up table and its runs. A start-up happens once per process, so
// the runs are made by the probe program, each in a fresh process.
#include "startup/framework_startup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/support/startup_checks.h"
#include "tests/support/temp_dir.h"

namespace xan::testing {
namespace {

TEST(StartupTableTest, StepsHaveUniqueNames) {
  std::set<std::string> names;
  for (const TStartupStep& step : StartupSteps()) {
    SCOPED_TRACE(step.name);
    EXPECT_FALSE(std::string(step.name).empty());
    EXPECT_NE(step.run, nullptr);
    EXPECT_TRUE(names.insert(step.name).second) << "named twice";
  }
}

TEST(StartupTableTest, UnknownStepNamesAreRefusedBeforeAnythingRuns) {
  EXPECT_THROW(StartFrameworkThrough("no such step"), ECallerError);
  EXPECT_THROW(static_cast<void>(StartupStepDone("no such step")), ECallerError);
}

// Every smaller start-up registers the classes the whole one does, in the
// same order, with the same network numbers and fingerprint.
TEST(FrameworkStartupTest, EveryStartUpNumbersClassesAsTheWholeOne) {
  const TProgramRun whole = RunStartupProbe({"registry", "all"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_NE(whole.out.find(" TDataFatComponent\n"), std::string::npos) << whole.out;
  for (const char* layer : {"persistence", "archive", "vfs"}) {
    SCOPED_TRACE(layer);
    const TProgramRun smaller = RunStartupProbe({"registry", layer});
    ASSERT_EQ(smaller.exit_code, 0) << smaller.err;
    EXPECT_EQ(smaller.out, whole.out);
  }
}

// The whole start-up registers lists A to E in this order, each list in
// its own order (a class named twice is registered once, where it first
// came), after the dependency-file class the file loaders register; the
// resource store's classes come last.
TEST(FrameworkStartupTest, RegistersTheClassListsInOrder) {
  const std::vector<std::vector<std::string>> lists = {
      {"TDependencyFile"},
      // A
      {"TNewList", "TNewList_LowMemory", "TNewStringList", "TNewList_QVLExpanded", "TSingleList_QVLExpanded",
       "TIntegerList", "TIntegerList_QVLExpanded", "TNewStringList_QVLExpanded", "TXanDico_QVLExpanded"},
      // B
      {"TXanQVLDynamic", "TXanQVLDynamicInteger", "TXanQVLDynamicString", "TXanQVLDynamicExtended",
       "TXanQVLDynamicObject", "TXanLigneCommandeQVL"},
      // C
      {"TDirectoryManager", "TSuperVirtualDirectory", "TVirtualDirectory", "TVirtualDirectoryUnion",
       "TVirtualDirectoryUnion_NoSort", "TVirtualDirectoryWithExclude", "TVirtualDirectoryWithExcludeList",
       "TVirtualDirectoryEnumerator", "TVirtualDirectoryEnumerator_RegEx",
       "TVirtualDirectoryEnumerator_Extension", "TVirtualDirectoryEnumerator_ExtensionList",
       "TVirtualDirectoryEnumerator_QVLFiles", "TVirtualDirectoryEnumerator_FileList", "TQVLLoad"},
      // D
      {"TProfileAnalysor", "TAuditProfileMauvais"},
      // E, less the second TMemQVLTemplate
      {"TDataFatComponent",
       "TFileInfo",
       "TTemplateInstance",
       "TMemQVLTemplate",
       "TSuperXanObject",
       "TMemQVLObjectContent",
       "TMemQVLElement",
       "TMemQVLName",
       "TMemXANBInteger",
       "TMemXANBExtended",
       "TMemAnyList",
       "TMemQVLObject",
       "TMemXANBBoolean",
       "TMemXANBString",
       "TMemXANBDate",
       "TMemQVLBinaryOperation",
       "TMemQVLObjectWithTemplate",
       "TMemQVLNil",
       "TMemQVLTemplateWithTemplate",
       "TMemStringList",
       "TMemIntegerList",
       "TMemSingleList",
       "TGroupeSemantique",
       "TMemQVLObjectWithPrototype",
       "TMemQVLTemplateWithPrototype",
       "TMemXANBVector",
       "TMemXANBRGB",
       "TMemXANBRGBA",
       "TMemXANBD3DRGB",
       "TMemXANBD3DRGBA",
       "TMemXANBVertex",
       "TMemXANBTripleInteger",
       "TMemBytePacket",
       "TXANBMatrix4x4",
       "TXANBString",
       "TXANBVector",
       "TXANBInteger",
       "TXANBExtended",
       "TNewListForQVL",
       "TMemQVLDoublet",
       "TMemDoubletList"},
      // The resource store carrying the parser's tables.
      {"TMD_QVL", "TRessourceStore", "TPackedItem"},
  };
  std::string expected;
  int number = 0;
  for (const std::vector<std::string>& list : lists) {
    for (const std::string& name : list) expected += std::to_string(number++) + " " + name + "\n";
  }
  const TProgramRun whole = RunStartupProbe({"registry", "all"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.out.substr(0, whole.out.find("fingerprint")), expected);
}

TEST(FrameworkStartupTest, ArchivesOpenOnceTheirClassesAreRegisteredAndNotBefore) {
  TTempDir dir;
  const std::string archive = dir.File("startup.dat");
  const std::string name = "Data\\Cartes\\start.qvl";
  const TProgramRun write = RunStartupProbe({"write", "binary", archive, name, "start-up bytes"});
  ASSERT_EQ(write.exit_code, 0) << write.err;
  const TProgramRun stepwise = RunStartupProbe({"stepwise", archive, name, "start-up bytes"});
  EXPECT_EQ(stepwise.exit_code, 0) << stepwise.err;
}

}  // namespace
}  // namespace xan::testing

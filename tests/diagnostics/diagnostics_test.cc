// Debug lines, the capture buffer, the assertion report and the stale
// error log.
#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include "core/collector.h"
#include "core/file_utils.h"
#include "platform/host_fs.h"
#include "tests/support/temp_dir.h"

namespace xan {
namespace {

// Silence drops DebugLine but not DebugLineAlways; a capture that is not enabled records nothing;
// each captured line ends in CR LF.
TEST(DiagnosticsTest, SilenceDropsLinesButNotTheAlwaysKind) {
  TDebugCapture capture;
  capture.enabled = true;
  // Diagnostics() is shared state, so the capture pointer is cleared before the local capture goes
  // out of scope.
  Diagnostics().capture = &capture;
  DebugLine("one");
  Diagnostics().silence = true;
  DebugLine("dropped");
  DebugLineAlways("two");
  Diagnostics().silence = false;
  capture.enabled = false;
  DebugLine("not captured");
  Diagnostics().capture = nullptr;
  EXPECT_EQ(capture.text, "one\r\ntwo\r\n");
}

TEST(DiagnosticsTest, ViewerMessageOfAnEmptyLineIsThreeBytes) {
  // The message is the two bytes 0x01 0x03, the text, and a closing zero byte; the explicit
  // lengths keep the zero inside the std::string.
  EXPECT_EQ(DebugViewerMessage(""), std::string("\x01\x03\x00", 3));
  EXPECT_EQ(DebugViewerMessage("ab"), std::string("\x01\x03"
                                                  "ab\x00",
                                                  5));
}

TEST(DiagnosticsTest, AssertionGoesToTheHandlerWithItsLocation) {
  std::string seen;
  // While a handler is set, a failed assertion passes its location text to the handler and nothing
  // more happens.
  Diagnostics().assertion_handler = [&](std::string_view location) { seen = location; };
  FrameworkAssert(true, "never");
  EXPECT_TRUE(seen.empty());
  FrameworkAssert(false, "checked");
  Diagnostics().assertion_handler = nullptr;
  // The location is a fixed 13-byte prefix followed by eight characters, 21 bytes in all.
  ASSERT_EQ(seen.size(), std::string("\nat location 00000000").size());
  EXPECT_EQ(seen.rfind("\nat location ", 0), 0u);
}

TEST(DiagnosticsDeathTest, FailedAssertionEndsTheProcessWithItsReport) {
  // The assertion runs in a child process, which must exit with code 2 and write a report matching
  // this pattern.
  EXPECT_EXIT(FrameworkAssert(false), ::testing::ExitedWithCode(2), "Assert Failed:");
  EXPECT_EXIT(FrameworkAssert(false, "pile vide"), ::testing::ExitedWithCode(2),
              "Assert Failed \\(pile vide\\)");
}

// A read-only LogError.txt left in the executable's folder must be deleted when the logger
// singleton is created.
TEST(DiagnosticsTest, LoggerRemovesAStaleReadOnlyErrorLog) {
  const std::string log = ExeFolderPath() + "LogError.txt";
  testing::WriteFileBytes(host::ToHostPath(log), "old errors");
  ASSERT_TRUE(host::SetReadOnly(log, true));
  TXanLogger* logger = NewSingleton<TXanLogger>();
  EXPECT_FALSE(host::FileExists(log));
  // Free clears the singleton's instance, and DisposeAllCollected releases whatever creating it
  // collected.
  logger->Free();
  EXPECT_EQ(TXanLogger::Instance(), nullptr);
  DisposeAllCollected();
}

}  // namespace
}  // namespace xan

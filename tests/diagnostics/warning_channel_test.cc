// The warning channel: each warning is a debug line and is counted.
#include "diagnostics/warning_channel.h"

#include <gtest/gtest.h>

#include "diagnostics/diagnostics.h"

namespace xan {
namespace {

// The channel may already exist from earlier tests, so the count is compared against its starting
// value rather than zero.
TEST(WarningChannelTest, WarningsAreDebugLinesAndCountedEvenWhenSilenced) {
  TDebugCapture capture;
  capture.enabled = true;
  Diagnostics().capture = &capture;
  TXanWarningChannel* channel = EnsureSingleton<TXanWarningChannel>();
  const int64_t before = channel->WarningCount();
  channel->Warn("Property Xanor inconnue dans TFileInfo (pas de nom)");
  // Silence keeps the second warning out of the capture, yet the count still goes up by two.
  Diagnostics().silence = true;
  channel->Warn("dropped line");
  Diagnostics().silence = false;
  Diagnostics().capture = nullptr;
  EXPECT_EQ(capture.text, "Property Xanor inconnue dans TFileInfo (pas de nom)\r\n");
  EXPECT_EQ(channel->WarningCount(), before + 2);
}

}  // namespace
}  // namespace xan

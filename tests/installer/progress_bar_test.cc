// The headless progress bar: silent off a terminal and for small work,
// drawn once per percent, erased so that message lines stay clean.
#include "installer/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace xan {
namespace {

// What a bar wrote to its stream.
std::string Drawn(bool enabled, uint64_t total, const std::vector<uint64_t>& steps) {
  std::FILE* out = std::tmpfile();
  {
    TProgressBar bar(out, enabled);
    for (const uint64_t done : steps) bar.Update(done, total);
  }
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  const size_t got = std::fread(text.data(), 1, text.size(), out);
  std::fclose(out);
  text.resize(got);
  return text;
}

TEST(ProgressBarTest, DrawsLargeWorkOnATerminalOnly) {
  constexpr uint64_t kLarge = 200 * 1024 * 1024;
  EXPECT_EQ(Drawn(false, kLarge, {0, kLarge / 2, kLarge}), "");
  EXPECT_EQ(Drawn(true, TProgressBar::kMinBytes - 1, {0, 100}), "");
  const std::string bar = Drawn(true, kLarge, {0, 1, 2, kLarge / 2, kLarge / 2 + 1, kLarge});
  // Three redraws (0, 50 and 100 %), then the line erased.
  EXPECT_EQ(bar, "\r[                              ]   0 %  0 / 200 Mo"
                 "\r[###############               ]  50 %  100 / 200 Mo"
                 "\r[##############################] 100 %  200 / 200 Mo"
                 "\r\x1B[K");
}

}  // namespace
}  // namespace xan

// Drawing the progress bar.
#include "installer/progress_bar.h"

#include <string>

namespace xan {

// Nothing is drawn when disabled or below kMinBytes, and the bar is redrawn only when the whole
// percentage changes. For example, 5 MiB of 20 MiB gives 25 %, 7 of 30 cells filled, and sizes
// shown in whole MiB.
void TProgressBar::Update(uint64_t done, uint64_t total) {
  if (!enabled_ || total < kMinBytes) return;
  const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent == percent_) return;
  percent_ = percent;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  std::fprintf(out_, "\r[%s%s] %3d %%  %llu / %llu Mo", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), percent,
               static_cast<unsigned long long>(done >> 20), static_cast<unsigned long long>(total >> 20));
  std::fflush(out_);
  shown_ = true;
}

void TProgressBar::Erase() {
  if (!shown_) return;
  // The carriage return goes back to the line's start and the escape sequence clears to its end.
  // Resetting percent_ makes the next Update redraw.
  std::fputs("\r\x1B[K", out_);
  std::fflush(out_);
  shown_ = false;
  percent_ = -1;
}

}  // namespace xan

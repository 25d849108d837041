// A one-line progress bar on standard error for long headless runs: drawn
// only on a terminal and only for work of at least kMinBytes, redrawn when
// the percentage changes, and erased before any message line is printed
// and at the end, so the lines on standard output stay as they are.
#pragma once

#include <cstdint>
#include <cstdio>

namespace xan {

class TProgressBar {
 public:
  static constexpr uint64_t kMinBytes = 8 * 1024 * 1024;

  // Draws on `out` when `enabled` (headless runs pass whether standard
  // error is a terminal).
  TProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  ~TProgressBar() { Erase(); }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  void Update(uint64_t done, uint64_t total);
  // Clears the bar's line, if drawn.
  void Erase();

 private:
  std::FILE* out_;
  bool enabled_;
  bool shown_ = false;
  int percent_ = -1;
};

}  // namespace xan

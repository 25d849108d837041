// The warning channel: problems met in data that do not stop the work (a
// stream naming a property its class no longer has, a failed dependency
// check). Each warning is a debug line of the diagnostics channel; the
// channel counts them, so a tool or a test can tell that a run warned.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/singleton.h"

namespace xan {

class TXanWarningChannel : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanWarningChannel, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanWarningChannel)

 public:
  void Warn(std::string_view text);
  int64_t WarningCount() const { return warning_count_; }

 private:
  int64_t warning_count_ = 0;
};

}  // namespace xan

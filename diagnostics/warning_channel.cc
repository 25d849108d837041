// The warning channel.
#include "diagnostics/warning_channel.h"

#include "diagnostics/diagnostics.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanWarningChannel)

void TXanWarningChannel::Warn(std::string_view text) {
  ++warning_count_;
  DebugLine(text);
}

}  // namespace xan

// The framework's global settings record: process-wide switches that
// several parts read. The installer keeps every default.
#pragma once

#include <cstdint>

namespace xan {

// Process-wide framework settings.
struct TGlobalSettings {
  bool keep_collected_objects = false;  // transactions keep what they would dispose
  bool collector_transactions = true;   // the transactor opens and closes transactions
  bool no_save = false;                 // string lists do not write their files
  uint32_t last_use_stamp[2] = {0, 0};  // copied into cache entries at every use
};
TGlobalSettings& GlobalSettings();

}  // namespace xan

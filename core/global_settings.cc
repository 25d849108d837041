// The global settings record.
#include "core/global_settings.h"

namespace xan {

TGlobalSettings& GlobalSettings() {
  static TGlobalSettings settings;
  return settings;
}

}  // namespace xan

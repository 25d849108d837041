// Registry listings and the start-up probe.
#include "tests/support/startup_checks.h"

#include "persistence/class_registry.h"
#include "persistence/qvlbin_helper.h"

namespace xan::testing {

std::string RegistryListing() {
  std::string listing;
  const TQVLBinHelper* numbering = TQVLBinHelper::Instance();
  for (const TXanClass* cls : RegisteredClasses()) {
    // Uses -1 as the number when there is no binary helper instance. A line reads, for example, "0
    // TDependencyFile".
    const int32_t number = numbering == nullptr ? -1 : numbering->ClassNumber(*cls);
    listing += std::to_string(number) + " " + cls->ClassName() + "\n";
  }
  return listing + "fingerprint " + RegistryFingerprint() + "\n";
}

TProgramRun RunStartupProbe(const std::vector<std::string>& arguments) {
  // XAN_STARTUP_PROBE is the path spawned as the probe program.
  return RunProgram(XAN_STARTUP_PROBE, arguments);
}

}  // namespace xan::testing

// What tests of different programs compare about their start-ups: the
// registered classes with their network numbers, and the probe program
// that runs a start-up of its own in a fresh process.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace xan::testing {

// One line per registered class in registration order, "number name", then
// "fingerprint XXXX": what the network binary format depends on.
std::string RegistryListing();

// Runs tests/startup/probe with these arguments (see its opening comment).
TProgramRun RunStartupProbe(const std::vector<std::string>& arguments);

}  // namespace xan::testing

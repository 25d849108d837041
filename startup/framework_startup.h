// Running the framework start-up: the table of startup_steps.h, once per
// process. A program runs all of it; a test, benchmark or tool that needs
// less runs the steps up to a layer, or a first part of the table. Steps
// already run are never run again, so start-ups compose: a smaller one
// followed by the whole one leaves the process as the whole one alone
// would, classes numbered in the same order.
#pragma once

#include <string_view>

#include "startup/startup_steps.h"

namespace xan {

// Runs every step not run yet, in table order.
void StartFramework();
// Runs the steps of `layer` and of the layers before it not run yet, in table order.
void StartFrameworkUpTo(TStartupLayer layer);
// Runs every step not run yet up to and including the step named so.
// Throws ECallerError for a name the table does not hold.
void StartFrameworkThrough(std::string_view step_name);

// True once every step has run: the process's one "started" state.
bool FrameworkStarted();
// Whether the named step has run. Throws ECallerError for an unknown name.
bool StartupStepDone(std::string_view step_name);

}  // namespace xan

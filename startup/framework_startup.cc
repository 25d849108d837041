// Running the start-up table.
#include "startup/framework_startup.h"

#include <string>
#include <vector>

#include "platform/errors.h"

namespace xan {
namespace {

// One flag per step of the table, set when the step has run.
std::vector<bool>& StepsDone() {
  static std::vector<bool> done(StartupSteps().size(), false);
  return done;
}

size_t StepIndex(std::string_view step_name) {
  const std::span<const TStartupStep> steps = StartupSteps();
  for (size_t index = 0; index < steps.size(); ++index) {
    if (steps[index].name == step_name) return index;
  }
  // Étape de démarrage inconnue
  throw ECallerError("\xC9tape de d\xE9marrage inconnue : " + std::string(step_name));
}

// Runs, in order, the steps before `end` that `wanted` accepts and that have not run.
template <class Wanted>
void RunSteps(size_t end, Wanted wanted) {
  const std::span<const TStartupStep> steps = StartupSteps();
  std::vector<bool>& done = StepsDone();
  for (size_t index = 0; index < end; ++index) {
    if (done[index] || !wanted(steps[index])) continue;
    steps[index].run();
    done[index] = true;
  }
}

}  // namespace

void StartFramework() {
  RunSteps(StartupSteps().size(), [](const TStartupStep&) { return true; });
}

void StartFrameworkUpTo(TStartupLayer layer) {
  RunSteps(StartupSteps().size(), [layer](const TStartupStep& step) { return step.layer <= layer; });
}

void StartFrameworkThrough(std::string_view step_name) {
  RunSteps(StepIndex(step_name) + 1, [](const TStartupStep&) { return true; });
}

bool FrameworkStarted() {
  for (const bool done : StepsDone()) {
    if (!done) return false;
  }
  return true;
}

bool StartupStepDone(std::string_view step_name) { return StepsDone()[StepIndex(step_name)]; }

}  // namespace xan

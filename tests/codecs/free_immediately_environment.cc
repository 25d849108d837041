// Given-up streams and objects are destroyed at once in the codec tests, so
// the sanitizers report any use of a result after it was recycled.
#include <gtest/gtest.h>

#include "core/xan_object.h"

namespace {

class TFreeImmediatelyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { xan::ObjectSwitches().free_immediately = true; }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TFreeImmediatelyEnvironment);

}  // namespace

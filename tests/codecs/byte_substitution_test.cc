// The 64-byte AVX-512 VBMI path of the byte substitution against the byte
// loop, on every length from 0 to 256 at random offsets, with a random
// table (not a permutation, so every table entry is checked on its own).
#include "codecs/byte_substitution.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace xan {
namespace {

constexpr size_t kGuard = 64;  // bytes either side that must stay untouched

struct TCase {
  std::vector<uint8_t> buffer;  // guard, then the bytes at `offset`, then guard
  size_t offset;
  size_t length;
  std::span<uint8_t> Bytes() { return {buffer.data() + offset, length}; }
};

class ByteSubstitutionTest : public ::testing::Test {
 protected:
  ByteSubstitutionTest() : random_(20240613) {
    for (uint8_t& entry : table_) entry = static_cast<uint8_t>(random_());
  }

  // Every length 0..256, each at a few random offsets into a guarded buffer.
  template <class Check>
  void ForEveryLengthAndOffset(Check check) {
    for (size_t length = 0; length <= 256; ++length) {
      for (int draw = 0; draw < 4; ++draw) {
        const size_t offset = kGuard + random_() % 64;
        TCase test_case{std::vector<uint8_t>(offset + length + kGuard), offset, length};
        for (uint8_t& byte : test_case.buffer) byte = static_cast<uint8_t>(random_());
        SCOPED_TRACE("length " + std::to_string(length) + " offset " + std::to_string(offset));
        check(test_case);
        if (HasFatalFailure()) return;
      }
    }
  }

  // The bytes substituted by the loop; the guards as they were.
  std::vector<uint8_t> ByLoop(TCase test_case) const {
    SubstituteBytesByLoop(test_case.Bytes(), table_);
    return test_case.buffer;
  }

  std::mt19937 random_;
  TSubstitutionTable table_;
};

TEST_F(ByteSubstitutionTest, VbmiBlocksAgreeWithTheByteLoop) {
  if (!HasVbmiSubstitution()) {
    GTEST_SKIP() << "this processor lacks AVX-512 VBMI: only the byte loop runs here "
                    "(ChosenPathAgreesWithTheByteLoop checks it)";
  }
  ForEveryLengthAndOffset([&](TCase& test_case) {
    const std::vector<uint8_t> expected = ByLoop(test_case);
    const size_t done = SubstituteBlocksVbmi(test_case.Bytes(), table_);
    ASSERT_EQ(done, test_case.length / 64 * 64);
    SubstituteBytesByLoop(test_case.Bytes().subspan(done), table_);
    ASSERT_EQ(test_case.buffer, expected);
  });
}

TEST_F(ByteSubstitutionTest, ChosenPathAgreesWithTheByteLoop) {
  ForEveryLengthAndOffset([&](TCase& test_case) {
    const std::vector<uint8_t> expected = ByLoop(test_case);
    SubstituteBytes(test_case.Bytes(), table_);
    ASSERT_EQ(test_case.buffer, expected);
  });
}

}  // namespace
}  // namespace xan

// The checksum register: known values, block/byte paths agreeing, and the
// unpatched-executable fixture whose register is worked out backwards.
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace xan {
namespace {

uint32_t RegisterOf(const std::string& text) {
  return ChecksumOf({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(ChecksumTest, KnownRegisters) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {{"", 0xFFFFFFFFu}, {"123456789", 0x340BC6D9u}, {"abc", 0xCADBBE3Du}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RegisterOf(c.text), c.expected);
  }
}

TEST(ChecksumTest, BlockPathMatchesBytewiseForEveryLengthAndSplit) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(1100);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  for (size_t length = 0; length <= data.size(); ++length) {
    const uint32_t whole = UpdateChecksum(kChecksumStart, data.data(), length);
    ASSERT_EQ(whole, UpdateChecksumBytewise(kChecksumStart, data.data(), length)) << length;
    const size_t split = length / 3;
    const uint32_t pieces = UpdateChecksum(UpdateChecksum(kChecksumStart, data.data(), split),
                                           data.data() + split, length - split);
    ASSERT_EQ(whole, pieces) << length;
  }
}

// Runs the register's 32 bit-steps backwards: the value that, xored with
// the next four bytes, lands on `target`.
uint32_t UnwindFourBytes(uint32_t target) {
  uint32_t c = target;
  for (int step = 0; step < 32; ++step) {
    c = (c & 0x80000000u) ? (((c ^ 0xEDB88320u) << 1) | 1u) : (c << 1);
  }
  return c;
}

TEST(ChecksumTest, UnpatchedExecutableFixtureGivesItsRegister) {
  // 0x150000 bytes of made-up content whose last four bytes are chosen so
  // the register ends on 0xBEB41AE0 (the usual CRC-32 is its complement).
  std::vector<uint8_t> image(0x150000);
  std::mt19937 random(1998);
  for (uint8_t& byte : image) byte = static_cast<uint8_t>(random() >> 24);
  const uint32_t before = UpdateChecksum(kChecksumStart, image.data(), image.size() - 4);
  const uint32_t tail = UnwindFourBytes(0xBEB41AE0u) ^ before;
  for (int i = 0; i < 4; ++i) image[image.size() - 4 + i] = static_cast<uint8_t>(tail >> (8 * i));
  EXPECT_EQ(ChecksumOf(image), 0xBEB41AE0u);
  EXPECT_EQ(~ChecksumOf(image), 0x414BE51Fu);
}

}  // namespace
}  // namespace xan

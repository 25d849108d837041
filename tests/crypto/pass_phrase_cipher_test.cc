// Coding a whole memory stream under a pass phrase: round trips, the tail
// rule on a 100-byte record, the accented pass phrase, and pinned bytes.
#include "crypto/pass_phrase_cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "core/stream.h"
#include "crypto/ripemd256.h"
#include "tests/crypto/oracle.h"

namespace xan {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::OracleRipeMD256;
using testing::RandomBytes;
using testing::TOracleCipher;

// "!72Q9RTW&àMùNN", 14 bytes in Windows-1252.
const std::string kHeaderPassPhrase = "!72Q9RTW&\xE0"
                                      "M\xF9NN";

class PassPhraseCipherTest : public ::testing::Test {
 protected:
  // Codes `bytes` in a stream whose position starts mid-way; checks that the
  // length is kept and the position ends after the last byte.
  static std::vector<uint8_t> Code(std::span<const uint8_t> bytes, bool encipher,
                                   const std::string& pass_phrase = kHeaderPassPhrase) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(static_cast<int64_t>(bytes.size() / 2));
    CodeWithPassPhrase(stream, pass_phrase, encipher);
    EXPECT_EQ(stream.Size(), bytes.size());
    EXPECT_EQ(stream.Position(), bytes.size());
    return {stream.Memory(), stream.Memory() + stream.Size()};
  }
  static std::vector<uint8_t> Encipher(std::span<const uint8_t> bytes) { return Code(bytes, true); }
  static std::vector<uint8_t> Decipher(std::span<const uint8_t> bytes) { return Code(bytes, false); }
};

TEST_F(PassPhraseCipherTest, DecipherRestoresEncipheredBytes) {
  for (const size_t length : {0, 1, 7, 8, 9, 100, 4095, 4096, 4097, 8191, 8200, 20000}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> plain = RandomBytes(length, static_cast<uint32_t>(length) + 1);
    const std::vector<uint8_t> enciphered = Encipher(plain);
    if (length >= 8) {
      EXPECT_NE(Hex(enciphered), Hex(plain));
    }
    EXPECT_EQ(Hex(Decipher(enciphered)), Hex(plain));
  }
}

TEST_F(PassPhraseCipherTest, SameContentTwiceGivesSameBytes) {
  const std::vector<uint8_t> plain = RandomBytes(300, 4);
  EXPECT_EQ(Hex(Encipher(plain)), Hex(Encipher(plain)));
  EXPECT_NE(Hex(Code(plain, true, "Vortex Plains")), Hex(Encipher(plain)));
}

// Twelve whole blocks, then four bytes coded with the encipherment of the
// feedback, which by then is E(FF..FF) xor the twelve cipher blocks.
TEST_F(PassPhraseCipherTest, HundredByteRecordIsTwelveBlocksAndAFourByteTail) {
  const std::vector<uint8_t> plain = RandomBytes(100, 100);
  const std::vector<uint8_t> record = Encipher(plain);
  const std::vector<uint8_t> blocks_only = Encipher(std::span(plain).first(96));
  EXPECT_EQ(Hex(std::span(record).first(96)), Hex(blocks_only));

  TOracleCipher oracle(kHeaderPassPhrase);
  for (size_t at = 0; at < 96; at += 8) oracle.XorIntoFeedback(&record[at]);
  uint8_t key_stream[8];
  oracle.block.ProcessBlock(oracle.feedback, key_stream);
  for (size_t i = 96; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record[i], plain[i] ^ key_stream[i - 96]);
  }
}

TEST_F(PassPhraseCipherTest, AccentedPassPhraseIsHashedAsItsWindows1252Bytes) {
  ASSERT_EQ(kHeaderPassPhrase.size(), 14u);
  EXPECT_EQ(Hex(THash_RipeMD256::Calc(kHeaderPassPhrase)), Hex(OracleRipeMD256(Bytes(kHeaderPassPhrase))));
  const std::vector<uint8_t> plain = RandomBytes(61, 61);
  EXPECT_EQ(Hex(Encipher(plain)), Hex(TOracleCipher(kHeaderPassPhrase).Encipher(plain)));
}

// Pinned after checking against the Crypto++ rebuild: catches any drift in
// the hash, the schedule, the initial vector or the mode.
TEST_F(PassPhraseCipherTest, KnownAnswerUnderHeaderPassPhrase) {
  const std::span<const uint8_t> plain = Bytes("Patch appliqu\xE9.!");  // Patch appliqué.!
  ASSERT_EQ(plain.size(), 16u);
  const char* kEnciphered = "a1ba7e6988462706f6d9f4d5773de5d7";
  EXPECT_EQ(Hex(TOracleCipher(kHeaderPassPhrase).Encipher(plain)), kEnciphered);
  EXPECT_EQ(Hex(Encipher(plain)), kEnciphered);
}

}  // namespace
}  // namespace xan

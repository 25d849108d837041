// The Blowfish block function and key schedule: published known answers and
// agreement with Crypto++ under random keys.
#include "crypto/cipher_blowfish.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/crypto/oracle.h"

namespace xan {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::RandomBytes;

TEST(CipherBlowfishTest, PublishedKnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // Eric Young's ECB set, then two rows of his key-length set (1 and 24 bytes).
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
      {"f0", "fedcba9876543210", "f9ad597c49db005e"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
  };
  // One object is rekeyed for every row, so Init has to replace the whole schedule left by the
  // previous key; anything carried over would show up as a wrong answer in a later row.
  TCipher_Blowfish cipher;
  for (const Case& c : cases) {
    // The key's hex labels each failure, because the loop otherwise gives no clue to which row
    // failed.
    SCOPED_TRACE(c.key);
    cipher.Init(FromHex(c.key));
    std::vector<uint8_t> block = FromHex(c.plain);
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(Hex(block), c.cipher);
    // Deciphering the same buffer in place under the same schedule checks the inverse, so each row
    // tests both directions.
    cipher.DecryptBlock(block.data());
    EXPECT_EQ(Hex(block), c.plain);
  }
}

TEST(CipherBlowfishTest, BlockAgreesWithCryptoppUnderRandomKeys) {
  // The fixed seed makes every key and block the same on each run, so a failure reproduces.
  std::mt19937 generator(11);
  TCipher_Blowfish cipher;
  for (int key_index = 0; key_index < 40; ++key_index) {
    // Crypto++ takes keys of 4 to 56 bytes.
    const size_t key_length = 4 + generator() % 53;
    // The generator's next value seeds RandomBytes, so each key is drawn from its own sequence.
    const std::vector<uint8_t> key = RandomBytes(key_length, generator());
    SCOPED_TRACE(Hex(key));
    cipher.Init(key);
    // The Crypto++ object only enciphers; deciphering is checked instead by the round trip through
    // our own cipher below.
    CryptoPP::BlowfishEncryption oracle(key.data(), key.size());
    for (int block_index = 0; block_index < 16; ++block_index) {
      const std::vector<uint8_t> plain = RandomBytes(8, generator());
      std::vector<uint8_t> ours = plain;
      std::vector<uint8_t> theirs(8);
      cipher.EncryptBlock(ours.data());
      oracle.ProcessBlock(plain.data(), theirs.data());
      // ASSERT ends the test at the first mismatch, so one bad key does not flood the log with
      // failures for every later block and key.
      ASSERT_EQ(Hex(ours), Hex(theirs));
      cipher.DecryptBlock(ours.data());
      ASSERT_EQ(Hex(ours), Hex(plain));
    }
  }
}

}  // namespace
}  // namespace xan

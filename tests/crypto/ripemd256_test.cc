// RIPEMD-256: published vectors, streaming in arbitrary pieces, and
// agreement with Crypto++ on random messages.
#include "crypto/ripemd256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/crypto/oracle.h"

namespace xan {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::OracleRipeMD256;
using testing::RandomBytes;

// Published digests for each message; the empty string tests padding alone, and a million bytes
// tests a long run of blocks.
TEST(RipeMD256Test, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {"message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
      {"abcdefghijklmnopqrstuvwxyz", "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
      {[] {
         // Eighty bytes: the ten digits repeated eight times.
         std::string eight_times;
         for (int i = 0; i < 8; ++i) eight_times += "1234567890";
         return eight_times;
       }(),
       "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
      {std::string(1000000, 'a'), "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
  };
  for (const Case& c : cases) {
    // Only the first 64 characters go into the trace, so the million-byte case does not flood the
    // log.
    SCOPED_TRACE(c.message.substr(0, 64));
    EXPECT_EQ(Hex(THash_RipeMD256::Calc(c.message)), c.digest);
  }
}

// Lengths around the 56-byte padding limit and the 64-byte block matter most.
TEST(RipeMD256Test, AgreesWithCryptoppOnRandomMessages) {
  // Every length from 0 to 200 covers the block boundaries at 64, 128 and 192, and the lengths 56,
  // 120 and 184, where padding first spills into an extra block.
  for (size_t length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> message = RandomBytes(length, static_cast<uint32_t>(length));
    EXPECT_EQ(Hex(THash_RipeMD256::Calc(message)), Hex(OracleRipeMD256(message)));
  }
  // 100003 bytes is 1562 whole blocks plus a 35-byte remainder.
  const std::vector<uint8_t> large = RandomBytes(100003, 7);
  EXPECT_EQ(Hex(THash_RipeMD256::Calc(large)), Hex(OracleRipeMD256(large)));
}

TEST(RipeMD256Test, StreamingInAnyPiecesEqualsOneCall) {
  const std::vector<uint8_t> message = RandomBytes(1000, 42);
  const std::string whole = Hex(THash_RipeMD256::Calc(message));
  std::mt19937 generator(3);
  THash_RipeMD256 hash;
  // The same object serves every split: Final must start a new message.
  for (int split = 0; split < 50; ++split) {
    SCOPED_TRACE(split);
    size_t at = 0;
    while (at < message.size()) {
      // Pieces are 0 to 129 bytes, so zero-length updates and pieces that cross two block
      // boundaries both occur; min cuts the last piece to what is left.
      const size_t piece = std::min<size_t>(generator() % 130, message.size() - at);
      hash.Update(std::span(message).subspan(at, piece));
      at += piece;
    }
    // Each of the fifty splits must give the one-call digest, which also shows that Final leaves
    // no state behind for the next split.
    EXPECT_EQ(Hex(hash.Final()), whole);
  }
}

}  // namespace
}  // namespace xan

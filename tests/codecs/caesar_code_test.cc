// The byte-substitution engines: their tables, round trips both ways, the
// mismatch between the two keys, and the engines the codecs are bound to.
#include "codecs/caesar_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/codec_registry.h"
#include "core/checksum.h"
#include "tests/codecs/sample_data.h"

namespace xan {
namespace {

// Known values for one engine: engine returns its singleton, and first, last and digest pin its
// forward table.
struct TEngineCase {
  const char* name;
  TCaesarCode* (*engine)();
  uint8_t first;    // forward[0x00]
  uint8_t last;     // forward[0xFF]
  uint32_t digest;  // checksum register of the whole forward table, from the supplied data
};

// The second lambda names its return type. Deduced, it would return TCaesarCode_DemoOnly*, and
// only a lambda with a matching signature converts to the TCaesarCode* (*)() pointer.
const TEngineCase kEngines[] = {
    {"TCaesarCode", [] { return EnsureSingleton<TCaesarCode>(); }, 0x39, 0x48, 0x173F3FE2u},
    {"TCaesarCode_DemoOnly", []() -> TCaesarCode* { return EnsureSingleton<TCaesarCode_DemoOnly>(); }, 0xBA,
     0xA0, 0x630BE865u},
};

// All 256 values in order, then 1001 random bytes, 1257 in all, so every table entry is used and
// the input is not only a ramp.
std::vector<uint8_t> AllByteValuesThenNoise() {
  std::vector<uint8_t> bytes(256);
  for (size_t value = 0; value < 256; ++value) bytes[value] = static_cast<uint8_t>(value);
  const std::string noise = testing::RandomBytes(1001);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  return bytes;
}

TEST(CaesarCodeTest, ForwardTablesArePermutationsWithoutFixedPoint) {
  for (const TEngineCase& engine_case : kEngines) {
    SCOPED_TRACE(engine_case.name);
    const TCaesarCode& engine = *engine_case.engine();
    EXPECT_STREQ(engine.ClassName(), engine_case.name);
    std::array<uint8_t, 256> forward{};
    engine.GetForwardTable(forward);
    // 256 outputs with none seen twice means every value is hit once, so the table is a
    // permutation; the EXPECT_NE rules out fixed points.
    std::array<bool, 256> seen{};
    for (size_t value = 0; value < 256; ++value) {
      EXPECT_NE(forward[value], value);
      EXPECT_FALSE(seen[forward[value]]) << "twice: " << int{forward[value]};
      seen[forward[value]] = true;
    }
    EXPECT_EQ(forward[0x00], engine_case.first);
    EXPECT_EQ(forward[0xFF], engine_case.last);
    // Every byte of the table: one swapped pair changes the digest.
    EXPECT_EQ(UpdateChecksum(kChecksumStart, forward.data(), forward.size()), engine_case.digest);
    // The engine maps through that very table.
    std::vector<uint8_t> ends = {0x00, 0xFF};
    engine.EncodeBuffer(ends);
    EXPECT_EQ(ends, (std::vector<uint8_t>{engine_case.first, engine_case.last}));
  }
}

TEST(CaesarCodeTest, EncodeAndDecodeUndoEachOther) {
  const std::vector<uint8_t> plain = AllByteValuesThenNoise();
  for (const TEngineCase& engine_case : kEngines) {
    SCOPED_TRACE(engine_case.name);
    const TCaesarCode& engine = *engine_case.engine();
    std::vector<uint8_t> bytes = plain;
    engine.EncodeBuffer(bytes);
    // With no fixed point every byte changes, so the encoded buffer must differ. Decoding and
    // encoding are then checked as inverses in both orders.
    EXPECT_NE(bytes, plain);
    engine.DecodeBuffer(bytes);
    EXPECT_EQ(bytes, plain);
    engine.DecodeBuffer(bytes);
    engine.EncodeBuffer(bytes);
    EXPECT_EQ(bytes, plain);
  }
}

TEST(CaesarCodeTest, TheTwoKeysDoNotDecodeEachOther) {
  const std::vector<uint8_t> plain = AllByteValuesThenNoise();
  std::vector<uint8_t> bytes = plain;
  EnsureSingleton<TCaesarCode>()->EncodeBuffer(bytes);
  EnsureSingleton<TCaesarCode_DemoOnly>()->DecodeBuffer(bytes);
  // Bytes encoded with TCaesarCode and decoded with the demo key must not come back as the plain
  // bytes.
  EXPECT_NE(bytes, plain);
}

TEST(CaesarCodeTest, StreamsAreCodedWholeWithoutMovingThePosition) {
  const TCaesarCode& engine = *EnsureSingleton<TCaesarCode>();
  TXanMemoryStreamPtr empty = MakeMemoryStream();
  engine.EncodeStream(*empty);
  EXPECT_EQ(empty->Size(), 0u);

  TXanMemoryStreamPtr stream = MemoryStreamFromBytes(std::string("\x00\xFF", 2));
  stream->SetPosition(1);
  // Position 1 does not limit the coding: both bytes become the engine's first and last table
  // values, 0x39 and 0x48, and the position stays at 1.
  engine.EncodeStream(*stream);
  EXPECT_EQ(StreamBytes(*stream), "\x39\x48");
  EXPECT_EQ(stream->Position(), 1u);
  engine.DecodeStream(*stream);
  EXPECT_EQ(StreamBytes(*stream), std::string("\x00\xFF", 2));
}

TEST(CaesarCodeTest, EachCodecUsesItsOwnEngine) {
  const TCryptageCodec_Initialisation& registry = *EnsureSingleton<TCryptageCodec_Initialisation>();
  // The cast works for identifier 4 too, since its class derives from TCryptageCodec_CaesarCode,
  // so both codecs' engines can be compared with the two singletons.
  const auto* demo = dynamic_cast<TCryptageCodec_CaesarCode*>(registry.FindByIdentifier(4));
  const auto* plain = dynamic_cast<TCryptageCodec_CaesarCode*>(registry.FindByIdentifier(2));
  ASSERT_NE(demo, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(&demo->GetCaesarCode(), TCaesarCode_DemoOnly::Instance());
  EXPECT_EQ(&plain->GetCaesarCode(), TCaesarCode::Instance());
  EXPECT_NE(TCaesarCode::Instance(), TCaesarCode_DemoOnly::Instance());
}

}  // namespace
}  // namespace xan

namespace xan {
namespace {

// The 64-byte block path and the byte-by-byte tail must agree with the
// table at every length and alignment.
TEST(CaesarCodeTest, EveryByteMapsThroughTheForwardTableAtAnyLengthAndOffset) {
  for (const TEngineCase& engine_case : kEngines) {
    SCOPED_TRACE(engine_case.name);
    const TCaesarCode* engine = engine_case.engine();
    std::array<uint8_t, 256> forward;
    engine->GetForwardTable(forward);
    const std::vector<uint8_t> source = AllByteValuesThenNoise();
    // Offsets up to 63 plus lengths up to 1000 stay inside the 1257 source bytes. Lengths 63, 64,
    // 65, 127 and 128 sit just around one and two 64-byte blocks.
    for (size_t offset : {0u, 1u, 7u, 63u}) {
      for (size_t length : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u}) {
        std::vector<uint8_t> bytes(source.begin() + offset, source.begin() + offset + length);
        engine->EncodeBuffer(bytes);
        for (size_t i = 0; i < length; ++i) {
          ASSERT_EQ(bytes[i], forward[source[offset + i]]) << "offset " << offset << " at " << i;
        }
        engine->DecodeBuffer(bytes);
        // Decoding in place must restore exactly the source slice.
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), source.begin() + offset));
      }
    }
  }
}

}  // namespace
}  // namespace xan

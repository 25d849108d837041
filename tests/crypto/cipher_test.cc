// The cipher base through Blowfish: keying from a pass phrase, cmCTS over
// buffers and streams against a hand-built Crypto++ version, and the errors.
#include "crypto/cipher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/stream.h"
#include "crypto/cipher_blowfish.h"
#include "tests/crypto/oracle.h"

namespace xan {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::TOracleCipher;

// Every test here keys from this text, and Encode and TOracleCipher must use the same bytes for
// their outputs to be comparable.
constexpr std::string_view kPassPhrase = "Vortex Plains";

// A freshly keyed cipher on each call means the feedback always starts at the initial vector; the
// output has the input's length, because cmCTS adds no padding.
std::vector<uint8_t> Encode(std::span<const uint8_t> plain) {
  TCipher_Blowfish cipher(kPassPhrase);
  std::vector<uint8_t> out(plain.size());
  cipher.EncodeBuffer(plain.data(), out.data(), plain.size());
  return out;
}

void FillStream(TMemoryStream& stream, std::span<const uint8_t> bytes) {
  stream.WriteBuffer(bytes.data(), bytes.size());
}

// Copies the bytes from the start up to Size, whatever the stream's position is.
std::vector<uint8_t> Content(const TCustomMemoryStream& stream) {
  return {stream.Memory(), stream.Memory() + stream.Size()};
}

// Passes only if the action throws ECipherException with this code and message, and that exception
// is also an ECallerError; returning normally is a failure.
void ExpectCipherError(const std::function<void()>& action, int code, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no ECipherException";
  } catch (const ECipherException& error) {
    EXPECT_EQ(error.ErrorCode(), code);
    EXPECT_EQ(error.what(), message);
    EXPECT_NE(dynamic_cast<const ECallerError*>(&error), nullptr);
  }
}

// Both the stored initial vector and the live feedback must equal the oracle's starting feedback,
// which means that keying codes no data block.
TEST(CipherTest, PassPhraseKeyingLeavesFeedbackAtEncipheredAllOnesBlock) {
  TCipher_Blowfish cipher(kPassPhrase);
  TOracleCipher oracle(kPassPhrase);
  EXPECT_TRUE(cipher.Initialized());
  EXPECT_TRUE(cipher.KeySet());
  EXPECT_EQ(Hex(cipher.InitVector()), Hex(oracle.feedback));
  EXPECT_EQ(Hex(cipher.Feedback()), Hex(oracle.feedback));
}

TEST(CipherTest, EncodeBufferMatchesHandBuiltCtsAndDecodes) {
  // The lengths cover empty input, tails shorter than a block (1, 5, 7), whole blocks, one byte
  // past a block (9, 17, 33), and 4097, which is 512 blocks plus a one-byte tail.
  for (const size_t length : {0, 1, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 4097}) {
    SCOPED_TRACE(length);
    // Seeding by length gives each case different bytes.
    const std::vector<uint8_t> plain = RandomBytes(length, static_cast<uint32_t>(length));
    const std::vector<uint8_t> enciphered = Encode(plain);
    EXPECT_EQ(Hex(enciphered), Hex(TOracleCipher(kPassPhrase).Encipher(plain)));

    // Decoding needs its own freshly keyed cipher so that its feedback starts from the same
    // initial vector encoding did.
    TCipher_Blowfish cipher(kPassPhrase);
    std::vector<uint8_t> in_place = enciphered;
    // Source and destination are the same pointer, so coding in place has to work.
    cipher.DecodeBuffer(in_place.data(), in_place.data(), in_place.size());
    EXPECT_EQ(Hex(in_place), Hex(plain));
  }
}

// The pieces are 8, 24, 40 and so on, all whole blocks, so the feedback carries from call to call;
// they sum to 968 after eleven calls, and the last piece is the remaining 35 bytes: four blocks
// and a 3-byte tail, the only tail.
TEST(CipherTest, FeedbackCarriesOverBetweenWholeBlockPieces) {
  const std::vector<uint8_t> plain = RandomBytes(1003, 5);
  const std::vector<uint8_t> whole = Encode(plain);
  TCipher_Blowfish encoder(kPassPhrase);
  TCipher_Blowfish decoder(kPassPhrase);
  std::vector<uint8_t> pieces = plain;
  size_t at = 0;
  for (size_t piece = 8; at < pieces.size(); piece += 16) {
    const size_t length = std::min(piece, pieces.size() - at);
    encoder.EncodeBuffer(&pieces[at], &pieces[at], length);
    EXPECT_EQ(Hex(std::span(pieces).subspan(at, length)), Hex(std::span(whole).subspan(at, length)));
    // The encoder and decoder are separate objects, each with its own feedback, so the two can
    // interleave piece by piece.
    decoder.DecodeBuffer(&pieces[at], &pieces[at], length);
    EXPECT_EQ(Hex(std::span(pieces).subspan(at, length)), Hex(std::span(plain).subspan(at, length)));
    at += length;
  }
}

// Sizes around the 4096-byte piece the streams are read in.
TEST(CipherTest, WholeStreamCodingEqualsBufferCoding) {
  for (const size_t length : {0, 1, 4095, 4096, 4097, 8192, 8193, 12299}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> plain = RandomBytes(length, static_cast<uint32_t>(length));
    TMemoryStream source;
    FillStream(source, plain);
    TMemoryStream enciphered;
    // With -1 the output must equal buffer coding of all of plain, and the destination position
    // ends just past the last byte written.
    TCipher_Blowfish(kPassPhrase).EncodeStream(source, enciphered, -1);
    EXPECT_EQ(Hex(Content(enciphered)), Hex(Encode(plain)));
    EXPECT_EQ(enciphered.Position(), length);

    TMemoryStream deciphered;
    // The enciphered stream is passed on with its position at the end, as the check above shows,
    // so with -1 coding must start from the beginning, not from the current position.
    TCipher_Blowfish(kPassPhrase).DecodeStream(enciphered, deciphered, -1);
    EXPECT_EQ(Hex(Content(deciphered)), Hex(plain));
  }
}

// With a count, coding reads from the source's position and writes at the destination's: 20 bytes
// from 10 leave the source at 30, while writing from 3 overwrites the last two 0xEE bytes and
// grows the destination to 23.
TEST(CipherTest, SizedStreamCodingRunsBetweenThePositions) {
  const std::vector<uint8_t> plain = RandomBytes(50, 9);
  TMemoryStream source;
  FillStream(source, plain);
  source.SetPosition(10);
  TMemoryStream destination;
  FillStream(destination, std::vector<uint8_t>(5, 0xEE));
  destination.SetPosition(3);

  TCipher_Blowfish(kPassPhrase).EncodeStream(source, destination, 20);
  EXPECT_EQ(source.Position(), 30u);
  EXPECT_EQ(destination.Position(), 23u);
  std::vector<uint8_t> expected(3, 0xEE);
  // Encode starts from fresh feedback, so the 20 bytes at offset 10 are coded as a message of
  // their own.
  const std::vector<uint8_t> coded = Encode(std::span(plain).subspan(10, 20));
  expected.insert(expected.end(), coded.begin(), coded.end());
  EXPECT_EQ(Hex(Content(destination)), Hex(expected));

  // Asking for more than remains codes what is there and stops.
  TMemoryStream short_destination;
  // The source is now at 30 with 20 bytes left, so only plain[30..50) is coded.
  TCipher_Blowfish(kPassPhrase).EncodeStream(source, short_destination, 1000);
  EXPECT_EQ(Hex(Content(short_destination)), Hex(Encode(std::span(plain).subspan(30))));
}

// A cipher that was never keyed and one wiped by Protect must both refuse all four coding calls
// with code 3.
TEST(CipherTest, CodingBeforeKeyingRaisesCode3) {
  const std::string message = "TCipher_Blowfish is not initialized call Init() or InitKey() before.";
  TCipher_Blowfish unkeyed;
  TCipher_Blowfish wiped(kPassPhrase);
  wiped.Protect();
  uint8_t buffer[16] = {};
  TMemoryStream source;
  FillStream(source, buffer);
  TMemoryStream destination;
  for (TCipher_Blowfish* cipher : {&unkeyed, &wiped}) {
    ExpectCipherError([&] { cipher->EncodeBuffer(buffer, buffer, 16); }, 3, message);
    ExpectCipherError([&] { cipher->DecodeBuffer(buffer, buffer, 16); }, 3, message);
    ExpectCipherError([&] { cipher->EncodeStream(source, destination, -1); }, 3, message);
    ExpectCipherError([&] { cipher->DecodeStream(source, destination, -1); }, 3, message);
  }
  // The destination stays empty, so each refusal comes before any byte is written.
  EXPECT_EQ(destination.Size(), 0u);
}

// Only cmCTS is offered: after switching to cmCBC, coding raises kModeNotOffered with a message
// naming the mode and the class.
TEST(CipherTest, ModesOtherThanCtsAreRefused) {
  TCipher_Blowfish cipher(kPassPhrase);
  cipher.SetMode(TCipherMode::cmCBC);
  uint8_t buffer[8] = {};
  ExpectCipherError([&] { cipher.EncodeBuffer(buffer, buffer, 8); }, ECipherException::kModeNotOffered,
                    "Le mode de chiffrement cmCBC n'est pas disponible pour TCipher_Blowfish.");
}

// Without the size check a 57-byte key is cut to its first 56 bytes; with it on, Init throws code
// 2 instead.
TEST(CipherTest, KeyLongerThanLargestIsCutUnlessCheckIsOn) {
  const std::vector<uint8_t> long_key = RandomBytes(57, 1);
  const std::vector<uint8_t> plain = RandomBytes(24, 2);
  const auto encode_with = [&](TCipher& cipher) {
    std::vector<uint8_t> out(plain.size());
    cipher.EncodeBuffer(plain.data(), out.data(), out.size());
    return Hex(out);
  };
  TCipher_Blowfish cut;
  cut.Init(long_key);
  TCipher_Blowfish largest;
  // The check is on and a 56-byte key still loads, so 56 is within the limit.
  largest.SetCheckKeySize(true);
  largest.Init(std::span(long_key).first(56));
  EXPECT_EQ(encode_with(cut), encode_with(largest));

  TCipher_Blowfish checked;
  checked.SetCheckKeySize(true);
  ExpectCipherError([&] { checked.Init(long_key); }, 2,
                    "Length from Encryptionkey is invalid.\r\n"
                    "Keysize for TCipher_Blowfish must be to 0-56 bytes");
  // A refused key leaves the cipher unkeyed.
  EXPECT_FALSE(checked.Initialized());
}

}  // namespace
}  // namespace xan

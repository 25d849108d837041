// The piecewise LZO1X decoder against the library: the same bytes from
// streams the library's coder wrote, whatever the input pieces; the same
// verdict on damaged streams; bounded output pieces.
#include "codecs/lzo_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/lzo.h"
#include "platform/errors.h"
#include "tests/codecs/sample_data.h"

namespace xan {
namespace {

using testing::RandomBytes;
using testing::TextLike;

// Hands a stream on in pieces of a fixed size.
class TPiecewiseInput : public ILzoStreamInput {
 public:
  TPiecewiseInput(const std::string& stream, size_t piece_size) : stream_(stream), piece_size_(piece_size) {}
  std::span<const uint8_t> NextPiece() override {
    const size_t count = std::min(piece_size_, stream_.size() - at_);
    const auto* start = reinterpret_cast<const uint8_t*>(stream_.data()) + at_;
    at_ += count;
    return {start, count};
  }

 private:
  const std::string& stream_;
  size_t piece_size_;
  size_t at_ = 0;
};

std::string Compress(const std::string& plain) {
  std::vector<uint8_t> out(LzoWorstCaseSize(plain.size()));
  const auto* in = reinterpret_cast<const uint8_t*>(plain.data());
  out.resize(EnsureSingleton<TXanLZO>()->CompressBuffer({in, plain.size()}, out));
  return std::string(out.begin(), out.end());
}

// The library's verdict: the clear bytes, or "corrupt".
std::string LibraryDecode(const std::string& stream, size_t expected_size) {
  std::vector<uint8_t> out(expected_size);
  try {
    const size_t produced = EnsureSingleton<TXanLZO>()->DecompressBuffer(
        {reinterpret_cast<const uint8_t*>(stream.data()), stream.size()}, out);
    return std::string(out.begin(), out.begin() + static_cast<long>(produced));
  } catch (const ECorruptData&) {
    return "corrupt";
  }
}

struct TDecoded {
  std::string bytes;
  size_t largest_piece = 0;
};

TDecoded StreamDecode(const std::string& stream, size_t expected_size, size_t input_piece) {
  TPiecewiseInput input(stream, input_piece);
  TDecoded decoded;
  const uint64_t produced = DecodeLzoStream(input, expected_size, [&](std::span<const uint8_t> piece) {
    decoded.bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    decoded.largest_piece = std::max(decoded.largest_piece, piece.size());
  });
  EXPECT_EQ(produced, decoded.bytes.size());
  return decoded;
}

std::string StreamVerdict(const std::string& stream, size_t expected_size) {
  try {
    return StreamDecode(stream, expected_size, 4096).bytes;
  } catch (const ECorruptData&) {
    return "corrupt";
  }
}

// Repeats a block at distances near the longest back-reference, so that
// the far copies cross the decoder's output pieces.
std::string FarRepeats(size_t size) {
  const std::string block = RandomBytes(300, 5);
  std::string out;
  std::mt19937 random(3);
  while (out.size() < size) {
    out += block;
    out += RandomBytes(40000 + random() % 9000, static_cast<uint32_t>(out.size()));
  }
  out.resize(size);
  return out;
}

TEST(LzoStreamTest, DecodesWhatTheLibraryWroteWhateverThePieces) {
  struct Case {
    const char* name;
    std::string plain;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"text across output pieces", TextLike(1'200'000)},
      // Long runs: length extensions and copies overlapping what they write.
      {"zeros", std::string(2'500'000, '\0')},
      {"noise", RandomBytes(300'000)},
      {"far back-references", FarRepeats(1'200'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = Compress(c.plain);
    for (const size_t input_piece : {size_t{1}, size_t{7}, size_t{65536}, stream.size() + 1}) {
      SCOPED_TRACE(input_piece);
      if (input_piece == 1 && c.plain.size() > 400'000) continue;  // slow, and 7 covers the same
      const TDecoded decoded = StreamDecode(stream, c.plain.size(), input_piece);
      EXPECT_TRUE(decoded.bytes == c.plain);
      EXPECT_LE(decoded.largest_piece, 64u * 1024 + 1024 * 1024);
    }
  }
}

// Every prefix, every trailing byte, sizes off by one and single-bit flips:
// the decoder accepts exactly what the library accepts, with the same bytes.
TEST(LzoStreamTest, AgreesWithTheLibraryOnDamagedStreams) {
  const std::string plain = TextLike(3000) + RandomBytes(200) + std::string(500, 'a') + TextLike(800, 9);
  const std::string stream = Compress(plain);
  std::vector<std::pair<std::string, size_t>> variants;
  for (size_t length = 0; length < stream.size(); ++length)
    variants.emplace_back(stream.substr(0, length), plain.size());
  variants.emplace_back(stream + '\0', plain.size());
  variants.emplace_back(stream, plain.size() - 1);
  variants.emplace_back(stream, plain.size() + 1);
  variants.emplace_back(stream, 0);
  for (size_t at = 0; at < stream.size(); ++at) {
    for (const int bit : {0, 3, 7}) {
      std::string flipped = stream;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      variants.emplace_back(flipped, plain.size());
    }
  }
  int accepted = 0;
  for (const auto& [variant, expected_size] : variants) {
    const std::string library = LibraryDecode(variant, expected_size);
    const std::string ours = StreamVerdict(variant, expected_size);
    ASSERT_TRUE(ours == library) << "stream of " << variant.size() << " bytes, expected size "
                                 << expected_size;
    if (library != "corrupt") ++accepted;
  }
  EXPECT_GT(accepted, 1);  // the intact stream and some harmless flips
}

}  // namespace
}  // namespace xan

// The LZO engine against liblzo2's own coders, its size guarantees, its
// handling of corrupt streams, and the two compression codecs' processing
// objects.
#include "codecs/lzo.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "platform/errors.h"
#include "tests/codecs/sample_data.h"

namespace xan {
namespace {

using testing::RandomBytes;
using testing::TextLike;

class LzoTest : public ::testing::Test {
 protected:
  TXanLZO& lzo() { return *EnsureSingleton<TXanLZO>(); }

  std::string Compress(const std::string& plain) {
    TXanMemoryStreamPtr source = MemoryStreamFromBytes(plain);
    return StreamBytes(*lzo().Compress(*source));
  }
  // Decompresses to exactly `expected_size` bytes.
  std::string Decompress(const std::string& compressed, size_t expected_size) {
    // Decompress sizes the result stream to exactly expected_size before DecompressInto, so the
    // corruption cases below can check that a stream decoding to a different length raises
    // ECorruptData.
    TXanMemoryStreamPtr source = MemoryStreamFromBytes(compressed);
    TXanMemoryStreamPtr result = MakeMemoryStream(expected_size);
    lzo().DecompressInto(*source, *result);
    return StreamBytes(*result);
  }
};

TEST_F(LzoTest, EmptyInputRoundTrips) {
  const std::string compressed = Compress("");
  EXPECT_FALSE(compressed.empty());  // the end-of-stream marker
  // An expected size of 0 is accepted for the empty stream, while the same size for a non-empty
  // stream is one of the corruption cases further down.
  EXPECT_EQ(Decompress(compressed, 0), "");
}

TEST_F(LzoTest, OutputStaysWithinTheWorstCaseAndRoundTrips) {
  // Each size from one byte to 1 MiB is tried with both incompressible random bytes and
  // compressible text, so the bound is checked where expansion is worst.
  for (const size_t size : {1u, 100u, 4096u, 65536u, 1u << 20}) {
    for (const std::string& plain : {RandomBytes(size), TextLike(size)}) {
      SCOPED_TRACE(size);
      const std::string compressed = Compress(plain);
      // This is the worst-case bound also used at the later size checks; for 4096 bytes it is 4096
      // + 256 + 67 = 4419.
      EXPECT_LE(compressed.size(), size + size / 16 + 67);
      EXPECT_EQ(Decompress(compressed, size), plain);
    }
  }
}

TEST_F(LzoTest, CompressLeavesResultAtZeroAndMemorySourceUntouched) {
  TXanMemoryStreamPtr source = MemoryStreamFromBytes(TextLike(5000));
  // The position is moved off zero to show that Compress neither reads from it nor resets it for a
  // memory stream.
  source->SetPosition(123);
  TXanMemoryStreamPtr compressed = lzo().Compress(*source);
  EXPECT_EQ(compressed->Position(), 0u);
  EXPECT_EQ(compressed->Capacity(), compressed->Size());  // trimmed once
  EXPECT_EQ(source->Position(), 123u);
  EXPECT_EQ(StreamBytes(*source), TextLike(5000));
}

// Other streams are read from their position, which ends at 0.
TEST_F(LzoTest, CompressReadsOtherStreamsFromTheirPosition) {
  const std::string plain = TextLike(3000);
  TMemoryStream source;
  source.WriteBuffer(plain.data(), plain.size());
  // Here Compress reads from position 1000, so only the last 2000 of the 3000 bytes are
  // compressed, and the source ends at position 0, unlike the memory stream above which keeps 123.
  source.SetPosition(1000);
  TXanMemoryStreamPtr compressed = lzo().Compress(source);
  EXPECT_EQ(source.Position(), 0u);
  EXPECT_EQ(Decompress(StreamBytes(*compressed), 2000), plain.substr(1000));
}

TEST_F(LzoTest, OurStreamsDecodeWithThePlainLibraryDecoder) {
  // The three inputs give text, random bytes and a single long run of one byte.
  for (const std::string& plain : {TextLike(70000), RandomBytes(70000), std::string(70000, 'x')}) {
    const std::string compressed = Compress(plain);
    std::vector<uint8_t> out(plain.size());
    // out_size goes in as the capacity of out and comes back as the number of bytes produced,
    // which is then compared with the plain size.
    lzo_uint out_size = out.size();
    ASSERT_EQ(lzo1x_decompress(reinterpret_cast<const uint8_t*>(compressed.data()), compressed.size(),
                               out.data(), &out_size, nullptr),
              LZO_E_OK);
    ASSERT_EQ(out_size, plain.size());
    EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), plain.size()));
  }
}

TEST_F(LzoTest, LibraryFastCompressorStreamsDecodeWithOurs) {
  // lzo_init must succeed before the library's coder is called; LZO1X_1_MEM_COMPRESS is the
  // scratch size that coder needs.
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  std::vector<uint8_t> work_memory(LZO1X_1_MEM_COMPRESS);
  for (const std::string& plain : {TextLike(70000), RandomBytes(70000)}) {
    // The buffer is given the same worst-case bound, so lzo1x_1_compress has room for
    // incompressible input.
    std::vector<uint8_t> compressed(plain.size() + plain.size() / 16 + 67);
    lzo_uint compressed_size = 0;
    ASSERT_EQ(lzo1x_1_compress(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                               compressed.data(), &compressed_size, work_memory.data()),
              LZO_E_OK);
    const std::string stream(compressed.begin(), compressed.begin() + compressed_size);
    EXPECT_EQ(Decompress(stream, plain.size()), plain);
  }
}

TEST_F(LzoTest, CorruptStreamsRaiseTheError) {
  const std::string plain = TextLike(4000);
  const std::string compressed = Compress(plain);
  const struct {
    const char* name;
    std::string stream;
    size_t expected_size;
  } kCases[] = {
      {"empty input", "", 0},
      {"expected size one short", compressed, plain.size() - 1},
      {"expected size 0", compressed, 0},
      {"trailing byte", compressed + '\0', plain.size()},
      {"garbage", RandomBytes(300), plain.size()},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    try {
      Decompress(test_case.stream, test_case.expected_size);
      ADD_FAILURE() << "no error";
    } catch (const ECorruptData& error) {
      // Only the prefix of the message is checked; whatever detail follows it is not.
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with("Donn\xE9"
                                      "es LZO corrompues : "))
          << message;
    }
  }
}

TEST_F(LzoTest, EveryTruncationRaisesTheError) {
  const std::string plain = TextLike(4000);
  const std::string compressed = Compress(plain);
  // Every proper prefix is tried, from the empty string up to one byte short, and none may decode.
  for (size_t length = 0; length < compressed.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_THROW(Decompress(compressed.substr(0, length), plain.size()), ECorruptData);
  }
}

// A flipped bit may still decode to other bytes of the right size; what must
// never happen is a crash or a write past the exactly sized destination.
TEST_F(LzoTest, BitFlipsNeverOverrunTheDestination) {
  const std::string plain = TextLike(2000) + RandomBytes(500);
  const std::string compressed = Compress(plain);
  size_t errors = 0;
  // Each bit is flipped in turn, so a stream of n bytes gives 8n variants.
  for (size_t bit = 0; bit < compressed.size() * 8; ++bit) {
    std::string flipped = compressed;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    try {
      // A flip that still decodes must give exactly plain.size() bytes, though the content may
      // differ.
      EXPECT_EQ(Decompress(flipped, plain.size()).size(), plain.size());
    } catch (const ECorruptData&) {
      ++errors;
    }
  }
  // More errors than stream bytes means more than one flip in eight was detected.
  EXPECT_GT(errors, compressed.size());
}

TEST_F(LzoTest, CompressIntoRefusesADestinationBelowTheWorstCase) {
  TXanMemoryStreamPtr source = MemoryStreamFromBytes(TextLike(1600));
  // The size is one byte below the bound, 1600 + 100 + 66 = 1766, so CompressInto must refuse; at
  // 1767 it succeeds and the destination is shrunk to the compressed size.
  TXanMemoryStreamPtr destination = MakeMemoryStream(1600 + 1600 / 16 + 66);
  EXPECT_THROW(lzo().CompressInto(*source, *destination), ECallerError);
  destination->SetSize(1600 + 1600 / 16 + 67);
  const size_t compressed_size = lzo().CompressInto(*source, *destination);
  EXPECT_EQ(destination->Size(), compressed_size);
  EXPECT_EQ(Decompress(StreamBytes(*destination), 1600), TextLike(1600));
}

// The loaders reserve input + 10000 bytes, short of the worst case for large inputs.
TEST_F(LzoTest, CompressBufferBelowTheWorstCaseFitsOrRefuses) {
  const std::string text = TextLike(300000);
  // The 310000 bytes are below the worst case of 300000 + 18750 + 67 = 318817, but text compresses
  // well enough to fit.
  std::vector<uint8_t> output(text.size() + 10000);
  const size_t compressed_size =
      lzo().CompressBuffer({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, output);
  std::vector<uint8_t> plain(text.size());
  lzo().DecompressBuffer({output.data(), compressed_size}, plain);
  EXPECT_EQ(0, std::memcmp(plain.data(), text.data(), text.size()));

  const std::string noise = RandomBytes(1000);
  // Random bytes do not shrink, so an output as large as the input is too small, and
  // CompressBuffer must throw ECallerError.
  std::vector<uint8_t> small_output(noise.size());
  EXPECT_THROW(
      lzo().CompressBuffer({reinterpret_cast<const uint8_t*>(noise.data()), noise.size()}, small_output),
      ECallerError);
}

TEST_F(LzoTest, WorkMemoryIsKeptAfterCompressing) {
  Compress(TextLike(100));
  // The shared work buffer keeps a capacity covering the library's LZO1X_999 coder after
  // compressing, and is released (in_use false) for the next call.
  const TXanWorkingMemoryBuffer& work_memory = *TXanWorkingMemoryBuffer::Instance();
  EXPECT_GE(work_memory.capacity(), size_t{0x70000});
  EXPECT_GE(work_memory.capacity(), size_t{LZO1X_999_MEM_COMPRESS});
  EXPECT_FALSE(work_memory.in_use());
}

// ---- Processing objects --------------------------------------------------------

TEST_F(LzoTest, LzoDecompressorZeroFillsPastAShorterStream) {
  const std::string plain = TextLike(1000);
  TXanMemoryStreamPtr compressed = MemoryStreamFromBytes(Compress(plain));
  auto decompressor = MakeOwnedObject<TDecompression_LZO>();
  // The caller asks for 100 bytes more than the stream decodes to; Process returns a stream at
  // position 0 whose extra tail is zeros.
  TXanMemoryStreamPtr result = decompressor->Process(*compressed, plain.size() + 100);
  EXPECT_EQ(result->Position(), 0u);
  EXPECT_EQ(StreamBytes(*result), plain + std::string(100, '\0'));
}

TEST_F(LzoTest, LzoProcessorsReadAnyStreamFromOffsetZero) {
  const std::string plain = TextLike(1000);
  TMemoryStream compressed;
  const std::string compressed_bytes = Compress(plain);
  // Writing leaves compressed positioned at its end; Process still decodes from offset 0 and
  // leaves the position at the stream's length.
  compressed.WriteBuffer(compressed_bytes.data(), compressed_bytes.size());
  auto decompressor = MakeOwnedObject<TDecompression_LZO>();
  EXPECT_EQ(StreamBytes(*decompressor->Process(compressed, plain.size())), plain);
  EXPECT_EQ(compressed.Position(), compressed_bytes.size());
}

}  // namespace
}  // namespace xan

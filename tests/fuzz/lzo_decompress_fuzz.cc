// Arbitrary bytes as an LZO stream: the first two bytes (little-endian) give
// the expected size, the rest is the stream. Decompression must fill the
// exactly sized destination or raise ECorruptData, never touch memory
// outside it, and the piecewise decoder must reach the same verdict with
// the same bytes. The stream bytes are also compressed and must come back
// intact.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "codecs/lzo.h"
#include "codecs/lzo_stream.h"
#include "platform/errors.h"

namespace {

// Three bytes at a time: instructions and literal runs cross every boundary.
class TSmallPieces : public xan::ILzoStreamInput {
 public:
  explicit TSmallPieces(std::span<const uint8_t> stream) : stream_(stream) {}
  std::span<const uint8_t> NextPiece() override {
    const std::span<const uint8_t> piece = stream_.first(std::min<size_t>(3, stream_.size()));
    stream_ = stream_.subspan(piece.size());
    return piece;
  }

 private:
  std::span<const uint8_t> stream_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t expected_size = data[0] | (size_t{data[1]} << 8);
  const std::span<const uint8_t> stream(data + 2, size - 2);
  xan::TXanLZO& lzo = *xan::EnsureSingleton<xan::TXanLZO>();

  std::vector<uint8_t> decompressed(expected_size);
  bool accepted = true;
  try {
    decompressed.resize(lzo.DecompressBuffer(stream, decompressed));
  } catch (const xan::ECorruptData&) {
    // Rejected: the expected outcome for most inputs.
    accepted = false;
  }
  std::vector<uint8_t> streamed;
  bool stream_accepted = true;
  try {
    TSmallPieces pieces(stream);
    xan::DecodeLzoStream(pieces, expected_size, [&](std::span<const uint8_t> piece) {
      streamed.insert(streamed.end(), piece.begin(), piece.end());
    });
  } catch (const xan::ECorruptData&) {
    stream_accepted = false;
  }
  if (accepted != stream_accepted || (accepted && streamed != decompressed)) std::abort();

  std::vector<uint8_t> compressed(xan::LzoWorstCaseSize(stream.size()));
  compressed.resize(lzo.CompressBuffer(stream, compressed));
  std::vector<uint8_t> round_trip(stream.size());
  lzo.DecompressBuffer(compressed, round_trip);
  if (!std::equal(round_trip.begin(), round_trip.end(), stream.begin())) std::abort();
  return 0;
}

// Decoding an LZO1X stream piece by piece, for contents too large to hold
// in memory whole: the compressed bytes are pulled from a source a piece at
// a time and the clear bytes handed on in pieces, keeping only the last
// 64 KiB of output (a back-reference reaches at most 0xBFFF bytes back).
// The encoder is the library's (lzo.h); this decoder accepts exactly the
// streams TXanLZO::DecompressBuffer accepts and rejects the same ones.
//
// The stream, as the decoder reads it (a "state" is the number of literals
// the previous instruction copied: 0, 1 to 3, or 4 for a longer run):
//
//   first byte b > 17        copy b - 17 literals; state min(b - 17, 4)
//   0000LLLL, state 0        copy 3 + L literals (L = 0: 18 + extension); state 4
//   0000DDSS H, state 1-3    copy 2 bytes from distance (H << 2) + D + 1
//   0000DDSS H, state 4      copy 3 bytes from distance (H << 2) + D + 2049
//   0001HLLL LE16            copy 2 + L bytes (L = 0: 9 + extension) from
//                            distance 16384 + (H << 14) + (LE16 >> 2);
//                            distance 16384 exactly ends the stream
//   001LLLLL LE16            copy 2 + L bytes (L = 0: 33 + extension) from
//                            distance (LE16 >> 2) + 1
//   01LDDDSS H               copy 3 + L bytes from distance (H << 3) + D + 1
//   1LLDDDSS H               copy 5 + L bytes from distance (H << 3) + D + 1
//
// After a copy from a distance, S (the instruction's low bits, or LE16's)
// literals follow and become the state. An extension is a run of zero bytes
// counting 255 each, then one non-zero byte added to the length. A stream
// is corrupt when it ends early, reaches before the start of the output,
// produces more than the expected size, or has bytes after its end marker.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace xan {

// Where the compressed bytes come from.
class ILzoStreamInput {
 public:
  virtual ~ILzoStreamInput() = default;
  // The next piece of the stream; empty once it is exhausted. The piece
  // stays valid until the next call.
  virtual std::span<const uint8_t> NextPiece() = 0;
};

// Receives the clear bytes in order, in pieces of at most about 1 MiB.
using LzoOutputSink = std::function<void(std::span<const uint8_t>)>;

// Decodes the whole stream from `input` and returns the number of clear
// bytes, at most `expected_size` (fewer when the stream ends earlier; the
// caller decides whether that is an error). Throws ECorruptData with the
// texts of ThrowCorruptLzo.
uint64_t DecodeLzoStream(ILzoStreamInput& input, uint64_t expected_size, const LzoOutputSink& output);

}  // namespace xan

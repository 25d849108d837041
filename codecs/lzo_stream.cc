// The piecewise LZO1X decoder.
#include "codecs/lzo_stream.h"

#include <lzo/lzoconf.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/lzo.h"

namespace xan {
namespace {

// Output kept for back-references: above the longest distance, 0xBFFF.
constexpr size_t kHistory = 64 * 1024;
// Output gathered before it is handed on.
constexpr size_t kOutputPiece = 1024 * 1024;

class TLzoStreamDecoder {
 public:
  TLzoStreamDecoder(ILzoStreamInput& input, uint64_t expected_size, const LzoOutputSink& output)
      : input_(input),
        expected_size_(expected_size),
        sink_(output),
        window_(std::make_unique_for_overwrite<uint8_t[]>(kHistory + kOutputPiece)) {}

  uint64_t Decode() {
    size_t state = 0;
    uint32_t instruction = NextByte();
    if (instruction > 17) {
      const size_t count = instruction - 17;
      CopyLiterals(count);
      state = std::min<size_t>(count, 4);
      instruction = NextByte();
    }
    for (;;) {
      uint64_t length;
      uint64_t distance;
      size_t trailing;  // literals after the copy
      if (instruction < 16) {
        if (state == 0) {
          const uint64_t count = 3 + (instruction != 0 ? instruction : 15 + Extension());
          CopyLiterals(count);
          state = 4;
          instruction = NextByte();
          continue;
        }
        const uint32_t high = NextByte();
        length = state == 4 ? 3 : 2;
        distance = (high << 2) + (instruction >> 2) + (state == 4 ? 2049 : 1);
        trailing = instruction & 3;
      } else if (instruction < 32) {
        const uint32_t low_length = instruction & 7;
        length = 2 + (low_length != 0 ? low_length : 7 + Extension());
        const uint32_t word = NextWord();
        const uint64_t offset = ((instruction & 8) << 11) + (word >> 2);
        if (offset == 0) break;  // the end marker
        distance = 16384 + offset;
        trailing = word & 3;
      } else if (instruction < 64) {
        const uint32_t low_length = instruction & 31;
        length = 2 + (low_length != 0 ? low_length : 31 + Extension());
        const uint32_t word = NextWord();
        distance = (word >> 2) + 1;
        trailing = word & 3;
      } else {
        const uint32_t high = NextByte();
        length = instruction < 128 ? 3 + ((instruction >> 5) & 1) : 5 + ((instruction >> 5) & 3);
        distance = (high << 3) + ((instruction >> 2) & 7) + 1;
        trailing = instruction & 3;
      }
      CopyMatch(length, distance);
      CopyLiterals(trailing);
      state = trailing;
      instruction = NextByte();
    }
    if (at_ != piece_.size() || !input_.NextPiece().empty()) Fail(LZO_E_INPUT_NOT_CONSUMED);
    Emit();
    return produced_;
  }

 private:
  [[noreturn]] void Fail(int lzo_result) const { ThrowCorruptLzo(lzo_result, expected_size_); }

  uint8_t NextByte() {
    while (at_ == piece_.size()) {
      piece_ = input_.NextPiece();
      at_ = 0;
      if (piece_.empty()) Fail(LZO_E_INPUT_OVERRUN);
    }
    return piece_[at_++];
  }

  uint32_t NextWord() {
    const uint32_t low = NextByte();
    return low | (static_cast<uint32_t>(NextByte()) << 8);
  }

  // Zero bytes count 255 each, then a non-zero byte ends the extension.
  uint64_t Extension() {
    uint64_t total = 0;
    uint8_t byte;
    // Each zero byte is read from the input, so the total stays far below
    // overflow. It is checked against the output when copied: the end
    // marker may carry any length.
    while ((byte = NextByte()) == 0) total += 255;
    return total + byte;
  }

  // Makes room for up to `wanted` more output bytes, handing on what the
  // window holds beyond its history when full; returns how many fit now.
  size_t Room(uint64_t wanted) {
    if (wanted > expected_size_ - produced_) Fail(LZO_E_OUTPUT_OVERRUN);
    if (end_ == kHistory + kOutputPiece) {
      Emit();
      std::memmove(window_.get(), window_.get() + end_ - kHistory, kHistory);
      end_ = kHistory;
      emitted_ = kHistory;
    }
    return static_cast<size_t>(std::min<uint64_t>(wanted, kHistory + kOutputPiece - end_));
  }

  void CopyLiterals(uint64_t count) {
    while (count > 0) {
      const size_t room = Room(count);
      size_t copied = 0;
      while (copied < room) {
        if (at_ == piece_.size()) {
          piece_ = input_.NextPiece();
          at_ = 0;
          if (piece_.empty()) Fail(LZO_E_INPUT_OVERRUN);
        }
        const size_t chunk = std::min(room - copied, piece_.size() - at_);
        std::memcpy(window_.get() + end_ + copied, piece_.data() + at_, chunk);
        at_ += chunk;
        copied += chunk;
      }
      end_ += room;
      produced_ += room;
      count -= room;
    }
  }

  void CopyMatch(uint64_t length, uint64_t distance) {
    if (distance > produced_) Fail(LZO_E_LOOKBEHIND_OVERRUN);
    while (length > 0) {
      const size_t room = Room(length);
      uint8_t* out = window_.get() + end_;
      const uint8_t* from = out - distance;
      if (distance >= room) {
        std::memcpy(out, from, room);
      } else {
        // The copy overlaps what it writes: bytes repeat with period `distance`.
        for (size_t i = 0; i < room; ++i) out[i] = from[i];
      }
      end_ += room;
      produced_ += room;
      length -= room;
    }
  }

  void Emit() {
    if (end_ > emitted_) sink_(std::span<const uint8_t>(window_.get() + emitted_, end_ - emitted_));
    emitted_ = end_;
  }

  ILzoStreamInput& input_;
  const uint64_t expected_size_;
  const LzoOutputSink& sink_;
  std::span<const uint8_t> piece_;
  size_t at_ = 0;
  std::unique_ptr<uint8_t[]> window_;
  size_t end_ = 0;      // output bytes in the window
  size_t emitted_ = 0;  // of which handed on
  uint64_t produced_ = 0;
};

}  // namespace

uint64_t DecodeLzoStream(ILzoStreamInput& input, uint64_t expected_size, const LzoOutputSink& output) {
  TLzoStreamDecoder decoder(input, expected_size, output);
  return decoder.Decode();
}

}  // namespace xan

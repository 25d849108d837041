// The generated twin of a text data file: the file's objects in the
// non-optimised binary object format, LZO-compressed, after a 48-byte
// header. Written by TXanFileLoader_Utils (xan_file_loader_utils.h), read
// by the file loaders (xan_file_loader.h).
//
// Header, little-endian:
//
//   offset size  field
//   0      4     packed date of the source file (-1: no source)
//   4      26    the loader's signature, zero-terminated, zero-filled
//   30     2     zero
//   32     4     a value the writer chose (0 for saves; carried, never read)
//   36     4     size of the binary object stream
//   40     4     size of the compressed data
//   44     4     offset of the compressed data: always 48
//   48     ...   the compressed data, then nothing
//
// The first 32 bytes are the stamp: what a request compares with the twin
// to know whether it is current (same signature; not older than the source).
//
// A twin is untrusted bytes: a header that is short, whose signature is
// not terminated, whose reserved bytes or offset are wrong, whose sizes
// do not match the file, or whose data does not decompress to the stated
// size is damaged, and the loaders treat it as stale.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/memory_stream.h"

namespace xan {

inline constexpr size_t kTwinHeaderSize = 48;
inline constexpr size_t kTwinStampSize = 32;
inline constexpr size_t kTwinSignatureField = 26;
// The longest signature a stamp holds (one byte stays for the terminator).
inline constexpr size_t kMaxLoaderSignature = 25;
inline constexpr int32_t kNoSourceDate = -1;

// The 32-byte stamp: date, signature, two zero bytes.
struct TTwinStamp {
  std::array<uint8_t, kTwinStampSize> bytes{};

  // ECallerError for a signature longer than kMaxLoaderSignature.
  static TTwinStamp Make(int32_t source_date, std::string_view signature);
  int32_t SourceDate() const;
  std::string Signature() const;
  bool operator==(const TTwinStamp&) const = default;
};

struct TTwinHeader {
  TTwinStamp stamp;
  uint32_t value = 0;
  uint32_t raw_size = 0;
  uint32_t packed_size = 0;
  uint32_t data_offset = kTwinHeaderSize;
};

// The header of a whole twin file; ECorruptData (what, offset) when the
// bytes break any rule above. The compressed data is bytes
// [data_offset, data_offset + packed_size), which end the file.
TTwinHeader ReadTwinHeader(std::span<const uint8_t> twin);

// A new stream holding the binary object stream of a whole twin file.
// ECorruptData when the header is damaged or the data does not decompress
// to exactly the stated size.
TXanMemoryStreamPtr UnpackTwin(std::span<const uint8_t> twin);

// A whole twin file: header then the LZO-compressed `binary` stream.
TXanMemoryStreamPtr PackTwin(const TTwinStamp& stamp, uint32_t value, std::span<const uint8_t> binary);

}  // namespace xan

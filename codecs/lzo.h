// LZO1X compression: the engine singleton the archive, the file loaders and
// the parser tables call directly, its shared work memory, and the two
// compression codecs (copy, LZO).
//
// Compressed data is the bare LZO1X stream: no header, length or checksum.
// The caller keeps the uncompressed size and passes it back to decompress.
// Compression is LZO1X-999 at level 8 by default (ratio over speed:
// archives are written once and read many times); every level, and the
// fast LZO1X-1 compressor, writes streams the one decompressor reads, so a
// writer may trade ratio for time. Decompression checks every bound and
// raises ECorruptData on a stream that is not valid for the size given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/codec.h"

namespace xan {

// Largest output of LZO1X for an n-byte input.
constexpr size_t LzoWorstCaseSize(size_t input_size) { return input_size + input_size / 16 + 64 + 3; }
// What Compress reserves before compressing: above the worst case, so the
// output is trimmed once and never grown.
constexpr size_t LzoCompressReserve(size_t input_size) { return input_size + input_size / 10 + 100; }

// Raises the corrupt-data error of a stream the library's decoder (or
// ours, lzo_stream.h) rejects with `lzo_result` (an LZO_E_ code).
[[noreturn]] void ThrowCorruptLzo(int lzo_result, size_t expected_size);

// One reusable block of work memory shared by every compression. Not
// reentrant: compression runs on one thread only.
class TXanWorkingMemoryBuffer : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanWorkingMemoryBuffer, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanWorkingMemoryBuffer)

 public:
  // The block, grown to exactly `size` bytes when it is smaller. The in-use
  // flag is informational: a block in use is not refused.
  uint8_t* Acquire(size_t size);
  void ReleaseBlock() { in_use_ = false; }

  bool in_use() const { return in_use_; }
  size_t capacity() const { return capacity_; }
  void DestroyContent() override;

 private:
  bool in_use_ = false;
  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> block_;
};

// Compression levels: LZO1X-1 (the fastest), or LZO1X-999 at 1..9.
inline constexpr int kLzoFastest = 0;
inline constexpr int kLzoDefaultLevel = 8;
inline constexpr int kLzoBest = 9;

class TXanLZO : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanLZO, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanLZO)

 public:
  // Initialises the library once per process and makes sure the work
  // memory singleton exists.
  TXanLZO();

  // A new stream holding the compressed bytes, position 0. A TXanMemoryStream
  // source is compressed whole from its buffer; any other stream from its
  // current position, after which its position is set to 0.
  TXanMemoryStreamPtr Compress(TStream& source);
  // Compresses into `destination`, whose size must already be at least
  // LzoWorstCaseSize of the input (ECallerError otherwise); its size becomes
  // the compressed length, which is returned.
  size_t CompressInto(TStream& source, TXanMemoryStream& destination);
  // Decompresses all of the source's bytes into the destination's buffer,
  // whose size is the uncompressed size; size and position are kept.
  // Returns the number of bytes the stream held: a stream that ends short
  // of the size leaves the rest zero-filled, and callers that record the
  // size (the archive's entries) treat the difference as corrupt data.
  // Throws ECorruptData when the stream is invalid or longer.
  size_t DecompressInto(const TCustomMemoryStream& source, TCustomMemoryStream& destination);

  // Raw-buffer forms used by the file loaders. CompressBuffer returns the
  // compressed length; an output below the worst case is served through a
  // scratch buffer and ECallerError is raised if the result does not fit.
  size_t CompressBuffer(std::span<const uint8_t> input, std::span<uint8_t> output);
  // `output` is exactly the uncompressed size; same checks and result as DecompressInto.
  size_t DecompressBuffer(std::span<const uint8_t> input, std::span<uint8_t> output);

  // The level every compression uses from now on (kLzoFastest .. kLzoBest).
  void SetCompressionLevel(int level);
  int CompressionLevel() const { return level_; }

 private:
  // Output must hold LzoWorstCaseSize(input.size()) bytes.
  size_t CompressToWorstCase(std::span<const uint8_t> input, uint8_t* output);

  int level_ = kLzoDefaultLevel;
};

// Sets the compression level for its lifetime, then puts the previous one back.
class TLzoLevelScope {
 public:
  explicit TLzoLevelScope(int level);
  ~TLzoLevelScope();
  TLzoLevelScope(const TLzoLevelScope&) = delete;
  TLzoLevelScope& operator=(const TLzoLevelScope&) = delete;

 private:
  int previous_;
};

// ---- Processing objects --------------------------------------------------------

// Copies all of the source; the result and the source end positioned at their end.
class TNoCompression : public TCodecProcessor<IICompress> {
  XAN_CLASS(TNoCompression, TSuperXanObject)

 public:
  TXanMemoryStreamPtr Process(TStream& source) override;
};

// The same copy; the expected size is ignored.
class TNoDecompression : public TCodecProcessor<IIDecompress> {
  XAN_CLASS(TNoDecompression, TSuperXanObject)

 public:
  TXanMemoryStreamPtr Process(TStream& source, size_t expected_size) override;
};

// TXanLZO::Compress; result at position 0.
class TCompression_LZO : public TCodecProcessor<IICompress> {
  XAN_CLASS(TCompression_LZO, TSuperXanObject)

 public:
  TXanMemoryStreamPtr Process(TStream& source) override;
};

// A stream of exactly the expected size (zero-filled past a shorter
// stream's end), position 0; the source's position is kept.
class TDecompression_LZO : public TCodecProcessor<IIDecompress> {
  XAN_CLASS(TDecompression_LZO, TSuperXanObject)

 public:
  TXanMemoryStreamPtr Process(TStream& source, size_t expected_size) override;
};

// ---- Codecs --------------------------------------------------------------------

class TNoCompressionCodec : public TCompressionCodec {
  XAN_CLASS(TNoCompressionCodec, TCompressionCodec)
  XAN_SINGLETON(TNoCompressionCodec)

 public:
  TNoCompressionCodec();
};

class TCompressionCodec_LZO : public TCompressionCodec {
  XAN_CLASS(TCompressionCodec_LZO, TCompressionCodec)
  XAN_SINGLETON(TCompressionCodec_LZO)

 public:
  TCompressionCodec_LZO();
};

}  // namespace xan

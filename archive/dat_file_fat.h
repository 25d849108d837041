// The archive header: a 100-byte record at offset 0 that locates the FAT
// block and names the codecs that produced it. The record is enciphered as
// a whole (Blowfish, cmCTS, keyed from pass phrase A) before it is written.
//
// Clear record, integers 32-bit little-endian:
//
//   offset size  current format                     old format
//   0      4     0                                  FatBlockPosition
//   4      4     0                                  FatBlockSize
//   8      4     0                                  SerializedSize
//   12     37    zero bytes                         version text, ends at the first zero
//   49     4     "XAN" and a zero byte (the magic)  rest of the text, or zero
//   53     4     "DAT" and a zero byte              zero
//   57     3     zero                               zero
//   60     4     FatBlockSize                       zero
//   64     4     FatBlockPosition                   zero
//   68     4     reserved, 0                        zero
//   72     4     SerializedSize: serialised FAT     zero
//   76     4     HeaderCompressedSize: compressed   zero
//   80     4     FirstCryptSize: after 1st cipher   zero
//   84     4     encoding codec identifier          zero
//   88     4     compression codec identifier       zero
//   92     4     first encryption codec identifier  zero
//   96     4     second encryption codec identifier zero
//
// A record is current when the text at 49 (up to its first zero byte) is
// "XAN" in any case. The writer always writes the current format; an old
// record takes the configuration's codecs. Every area shown as zero must be
// zero, and an identifier no registry knows is an error: a record that
// deciphers to garbage fails here, with a clear message, rather than deep
// inside a codec.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codecs/codec.h"
#include "core/stream.h"
#include "core/xan_object.h"

namespace xan {

// The header's pass phrase, as Windows-1252 bytes: "!72Q9RTW&àMùNN".
inline constexpr std::string_view kPassPhraseA = "!72Q9RTW&\xE0"
                                                 "M\xF9NN";

class TDatFileFAT : public TSuperXanObject {
  XAN_CLASS(TDatFileFAT, TSuperXanObject)

 public:
  static constexpr size_t kRecordSize = 100;
  using TRecord = std::array<uint8_t, kRecordSize>;

  bool IsOldFormat = false;
  int32_t FatBlockSize = 0;
  int32_t FatBlockPosition = 0;
  int32_t Reserved = 0;
  int32_t SerializedSize = 0;
  int32_t HeaderCompressedSize = 0;
  int32_t FirstCryptSize = 0;
  TQVLDatabaseCodec* EncodingCodec = nullptr;
  TCompressionCodec* CompressionCodec = nullptr;
  TCryptageCodec* CryptageCodec = nullptr;
  TCryptageCodec* CryptageCodec2 = nullptr;
  std::string HeaderVersion;
  bool IsLoaded = false;

  // Reads and deciphers the record at offset 0 of the stream; a new header
  // object. ECorruptData for a short stream or a record that breaks the rules.
  static TObjectPtr<TDatFileFAT> ReadHeader(TStream& stream);
  // Parses a clear record.
  static TObjectPtr<TDatFileFAT> FromClearRecord(std::span<const uint8_t, kRecordSize> record);
  // Enciphers the current-format record and writes it at offset 0.
  void WriteHeader(TStream& stream) const;
  // The current-format clear record; ECallerError when a codec is missing.
  TRecord ClearRecord() const;
};

}  // namespace xan

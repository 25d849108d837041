// Twin files: the stamp, the 48-byte header and the compressed stream.
#include "qvl/twin_header.h"

#include <cstring>
#include <vector>

#include "archive/data_fat_component.h"
#include "codecs/lzo.h"
#include "core/byte_io.h"
#include "platform/errors.h"

namespace xan {

// The stamp bytes start zeroed, so the unused tail of the signature field and bytes 30-31 stay
// zero. A signature containing a NUL is rejected because Signature() stops at the first zero byte.
// The date is stored as its 32-bit pattern, so kNoSourceDate (-1) comes back unchanged through
// SourceDate().
TTwinStamp TTwinStamp::Make(int32_t source_date, std::string_view signature) {
  if (signature.size() > kMaxLoaderSignature || signature.find('\0') != std::string_view::npos) {
    throw ECallerError("Signature de chargeur trop longue : " + std::string(signature));
  }
  TTwinStamp stamp;
  ByteWriter::EncodeU32(stamp.bytes.data(), static_cast<uint32_t>(source_date));
  std::memcpy(stamp.bytes.data() + 4, signature.data(), signature.size());
  return stamp;
}

int32_t TTwinStamp::SourceDate() const {
  return static_cast<int32_t>(ByteReader::DecodeU32Unchecked(bytes.data()));
}

std::string TTwinStamp::Signature() const {
  const auto* start = reinterpret_cast<const char*>(bytes.data() + 4);
  // strnlen caps the read at the 26-byte field, so an unterminated field still yields at most 26
  // characters.
  return std::string(start, strnlen(start, kTwinSignatureField));
}

TTwinHeader ReadTwinHeader(std::span<const uint8_t> twin) {
  ByteReader in(twin);
  TTwinHeader header;
  const std::span<const uint8_t> stamp = in.Bytes(kTwinStampSize, "en-t\xEAte du fichier g\xE9n\xE9r\xE9");
  // The stamp is copied before it is checked, so header.stamp holds exactly the file's first 32
  // bytes.
  std::memcpy(header.stamp.bytes.data(), stamp.data(), kTwinStampSize);
  // The terminator must fall inside bytes 4 to 29; otherwise Signature() could not tell where the
  // name ends.
  if (std::memchr(stamp.data() + 4, 0, kTwinSignatureField) == nullptr) {
    throw ECorruptData("signature du fichier g\xE9n\xE9r\xE9 sans fin", 4);
  }
  if (stamp[30] != 0 || stamp[31] != 0) throw ECorruptData("octets r\xE9serv\xE9s non nuls", 30);
  header.value = in.U32("valeur");
  header.raw_size = in.U32("taille du flux binaire");
  header.packed_size = in.U32("taille compress\xE9"
                              "e");
  // offset_at is the position of the data offset field, 44. The error offsets below are taken from
  // it: 40 for the packed size and 36 for the raw size.
  const uint64_t offset_at = in.Offset();
  header.data_offset = in.U32("position des donn\xE9"
                              "es");
  if (header.data_offset != kTwinHeaderSize) {
    throw ECorruptData("position des donn\xE9"
                       "es " +
                           std::to_string(header.data_offset) + " au lieu de 48",
                       offset_at);
  }
  // The compressed data must end the file. A 148-byte twin leaves 100 bytes after the header, so
  // packed_size must be 100.
  if (header.packed_size != in.Remaining()) {
    throw ECorruptData("taille compress\xE9"
                       "e " +
                           std::to_string(header.packed_size) + " pour " + std::to_string(in.Remaining()) +
                           " octets",
                       offset_at - 4);
  }
  // This bounds raw_size by what the packed bytes can expand to, before UnpackTwin allocates
  // raw_size bytes on the header's word.
  if (header.raw_size > LzoExpansionLimit(header.packed_size)) {
    throw ECorruptData("taille du flux binaire impossible : " + std::to_string(header.raw_size),
                       offset_at - 8);
  }
  return header;
}

TXanMemoryStreamPtr UnpackTwin(std::span<const uint8_t> twin) {
  const TTwinHeader header = ReadTwinHeader(twin);
  TXanMemoryStreamPtr binary = MakeMemoryStream(header.raw_size);
  // This stays inside `twin` because ReadTwinHeader required offset 48 and packed_size equal to
  // the bytes that remain.
  const std::span<const uint8_t> packed = twin.subspan(header.data_offset, header.packed_size);
  const size_t decoded = EnsureSingleton<TXanLZO>()->DecompressBuffer(
      packed, {static_cast<uint8_t*>(binary->Memory()), header.raw_size});
  if (decoded != header.raw_size) {
    throw ECorruptData("flux compress\xE9 trop court : " + std::to_string(decoded) + " octets sur " +
                           std::to_string(header.raw_size),
                       header.data_offset);
  }
  return binary;
}

TXanMemoryStreamPtr PackTwin(const TTwinStamp& stamp, uint32_t value, std::span<const uint8_t> binary) {
  // The buffer is sized for the worst case so compression cannot overrun it; only the first
  // packed_size bytes are kept.
  std::vector<uint8_t> packed(LzoWorstCaseSize(binary.size()));
  const size_t packed_size = EnsureSingleton<TXanLZO>()->CompressBuffer(binary, packed);
  std::vector<uint8_t> header;
  header.reserve(kTwinHeaderSize);
  header.insert(header.end(), stamp.bytes.begin(), stamp.bytes.end());
  // The 32 stamp bytes plus four 32-bit fields make the 48-byte header, in the order
  // ReadTwinHeader reads them.
  ByteWriter out(header);
  out.U32(value);
  out.U32(static_cast<uint32_t>(binary.size()));
  out.U32(static_cast<uint32_t>(packed_size));
  out.U32(kTwinHeaderSize);
  // 48 + packed_size bytes, so a packed twin meets ReadTwinHeader's rule that the data ends the
  // file.
  TXanMemoryStreamPtr twin = MakeMemoryStream(kTwinHeaderSize + packed_size);
  auto* memory = static_cast<uint8_t*>(twin->Memory());
  std::memcpy(memory, header.data(), kTwinHeaderSize);
  std::memcpy(memory + kTwinHeaderSize, packed.data(), packed_size);
  return twin;
}

}  // namespace xan

// The archive header record: parsing with every field checked, writing,
// and the pass-phrase coding around both.
#include "archive/dat_file_fat.h"

#include <algorithm>
#include <cstring>

#include "archive/data_big_file.h"
#include "codecs/codec_registry.h"
#include "core/byte_io.h"
#include "core/memory_stream.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Offsets into the clear record, matching the layout table in the header file. In the old format,
// HeaderVersion keeps only the 37 bytes from kOldVersionOffset, so text that continues at
// kMagicOffset is not read.
constexpr size_t kOldVersionOffset = 12;
constexpr size_t kOldVersionLength = 37;
constexpr size_t kMagicOffset = 49;
constexpr size_t kKindOffset = 53;
constexpr size_t kSizesOffset = 60;
// The four codec identifiers fill bytes 84 to 99, the end of the record; ClearRecord's ten fields
// from kSizesOffset end at the same place.
constexpr size_t kCodecsOffset = 84;
constexpr std::string_view kMagic = "XAN";
constexpr std::string_view kKind = "DAT";

using TRecordSpan = std::span<const uint8_t, TDatFileFAT::kRecordSize>;

// Text of a fixed field, up to its first zero byte.
std::string FieldText(TRecordSpan record, size_t offset, size_t length) {
  // strnlen never looks past the field, so a field without a zero byte yields all of its bytes.
  const auto* start = reinterpret_cast<const char*>(record.data() + offset);
  return std::string(start, strnlen(start, length));
}

// Throws ECorruptData with the record offset of the first non-zero byte: checking 47 bytes from 53
// with a stray byte at 60 reports 60.
void RequireZero(TRecordSpan record, size_t offset, size_t length) {
  const auto field = record.subspan(offset, length);
  const auto stray = std::find_if(field.begin(), field.end(), [](uint8_t byte) { return byte != 0; });
  if (stray != field.end()) {
    throw ECorruptData("En-t\xEAte d'archive invalide : octet non nul dans une zone r\xE9serv\xE9"
                       "e",
                       offset + static_cast<size_t>(stray - field.begin()));  // En-tête ... réservée
  }
}

// A missing registry means start-up did not run and is the caller's error. An unknown identifier
// means the record is bad and is reported with the offset of its field.
template <class Registry>
auto* CodecByIdentifier(int32_t identifier, const char* family, uint64_t offset) {
  Registry* registry = Registry::Instance();
  if (registry == nullptr) {
    throw ECallerError(std::string("Le registre des codecs de ") + family + " n'est pas cr\xE9\xE9.");
  }
  auto* codec = registry->FindByIdentifier(identifier);
  if (codec == nullptr) {
    throw ECorruptData(std::string("En-t\xEAte d'archive : codec de ") + family + " inconnu (identifiant " +
                           std::to_string(identifier) + ")",
                       offset);
  }
  return codec;
}

template <class Codec>
int32_t IdentifierOf(const Codec* codec, const char* role) {
  // Throws for a missing codec, so ClearRecord never writes a record that lacks a codec
  // identifier.
  if (codec == nullptr) {
    throw ECallerError(std::string("En-t\xEAte d'archive : aucun codec ") + role + ".");
  }
  return codec->GetIdentifier();
}

}  // namespace

XAN_IMPLEMENT_CLASS(TDatFileFAT)

TObjectPtr<TDatFileFAT> TDatFileFAT::ReadHeader(TStream& stream) {
  if (stream.GetSize() < static_cast<int64_t>(kRecordSize)) {
    throw ECorruptData("Archive trop courte pour son en-t\xEAte de 100 octets");
  }
  TXanMemoryStreamPtr record = MakeMemoryStream(kRecordSize);
  stream.SetPosition(0);
  record->ReadInto(stream, kRecordSize);
  record->DecipherWithPassPhrase(kPassPhraseA);
  return FromClearRecord(TRecordSpan(record->Memory(), kRecordSize));
}

TObjectPtr<TDatFileFAT> TDatFileFAT::FromClearRecord(std::span<const uint8_t, kRecordSize> record) {
  TObjectPtr<TDatFileFAT> header(new TDatFileFAT());
  ByteReader in(record);
  // The format is chosen by the magic field alone. "XAN" followed by a zero, in any case, means
  // current; "XANX" or anything else makes the record old.
  header->IsOldFormat = !SameTextCaseless(FieldText(record, kMagicOffset, 4), kMagic);
  if (header->IsOldFormat) {
    header->FatBlockPosition = in.I32("position de la FAT");
    header->FatBlockSize = in.I32("taille de la FAT");
    header->SerializedSize = in.I32("taille s\xE9rialis\xE9"
                                    "e");
    header->HeaderVersion = FieldText(record, kOldVersionOffset, kOldVersionLength);
    RequireZero(record, kKindOffset, kRecordSize - kKindOffset);
    // Old records name no codecs, so the configuration's codecs are used; Get throws ECallerError
    // if the configuration was never created.
    TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
    header->EncodingCodec = configuration.EncodingCodec();
    header->CompressionCodec = configuration.CompressionCodec();
    header->CryptageCodec = configuration.CryptageCodec();
    header->CryptageCodec2 = configuration.CryptageCodec2();
  } else {
    // A current record must leave the whole old-format area before the magic zero.
    RequireZero(record, 0, kMagicOffset);
    header->HeaderVersion = FieldText(record, kKindOffset, 4);
    RequireZero(record, kKindOffset + 4, kSizesOffset - kKindOffset - 4);
    in.SeekTo(kSizesOffset);
    header->FatBlockSize = in.I32("taille de la FAT");
    header->FatBlockPosition = in.I32("position de la FAT");
    // Checked before Reserved is read, so a parsed current header always has Reserved 0.
    RequireZero(record, in.Position(), 4);
    header->Reserved = in.I32("r\xE9serv\xE9");
    header->SerializedSize = in.I32("taille s\xE9rialis\xE9"
                                    "e");
    header->HeaderCompressedSize = in.I32("taille compress\xE9"
                                          "e");
    header->FirstCryptSize = in.I32("taille apr\xE8s le premier cryptage");
    header->EncodingCodec =
        CodecByIdentifier<TQVLDatabaseCodec_Initialisation>(in.I32(), "s\xE9rialisation", kCodecsOffset);
    header->CompressionCodec =
        CodecByIdentifier<TCompressionCodec_Initialisation>(in.I32(), "compression", kCodecsOffset + 4);
    header->CryptageCodec =
        CodecByIdentifier<TCryptageCodec_Initialisation>(in.I32(), "cryptage", kCodecsOffset + 8);
    header->CryptageCodec2 =
        CodecByIdentifier<TCryptageCodec_Initialisation>(in.I32(), "cryptage", kCodecsOffset + 12);
  }
  header->IsLoaded = true;
  return header;
}

TDatFileFAT::TRecord TDatFileFAT::ClearRecord() const {
  // Zero-initialised, so every area not written below is zero, including the byte after each
  // three-letter text.
  TRecord record{};
  std::memcpy(record.data() + kMagicOffset, kMagic.data(), kMagic.size());
  std::memcpy(record.data() + kKindOffset, kKind.data(), kKind.size());
  // Written in this order from kSizesOffset, four bytes each. Reserved is always written as 0 and
  // HeaderVersion is never written, whatever the object holds.
  const int32_t fields[] = {
      FatBlockSize,
      FatBlockPosition,
      0,
      SerializedSize,
      HeaderCompressedSize,
      FirstCryptSize,
      IdentifierOf(EncodingCodec, "de s\xE9rialisation"),
      IdentifierOf(CompressionCodec, "de compression"),
      IdentifierOf(CryptageCodec, "de cryptage"),
      IdentifierOf(CryptageCodec2, "de second cryptage"),
  };
  uint8_t* out = record.data() + kSizesOffset;
  for (const int32_t field : fields) {
    ByteWriter::EncodeU32(out, static_cast<uint32_t>(field));
    out += 4;
  }
  return record;
}

// Always writes the current format at offset 0 and leaves the stream just after the record.
void TDatFileFAT::WriteHeader(TStream& stream) const {
  const TRecord clear = ClearRecord();
  TXanMemoryStreamPtr record = MakeMemoryStream(kRecordSize);
  std::memcpy(record->Memory(), clear.data(), kRecordSize);
  record->EncipherWithPassPhrase(kPassPhraseA);
  stream.SetPosition(0);
  stream.WriteBuffer(record->Memory(), kRecordSize);
}

}  // namespace xan

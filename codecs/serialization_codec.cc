// Serialisation codecs, the format seam and the registry signature.
#include "codecs/serialization_codec.h"

#include <array>

#include "platform/errors.h"

namespace xan {
namespace {

// A format's loader and saver, both null until SetSerializationFormat installs them; the codec
// getters return whatever the slot holds, so they yield null for a format not yet installed.
struct TSerializationFormat {
  IIQVLLoader* loader = nullptr;
  IIQVLSaver* saver = nullptr;
};

// Indexed by codec identifier; slot 0 is unused.
std::array<TSerializationFormat, 4>& Formats() {
  // A function-local static is built on first use, so a codec constructed during static
  // initialisation still finds the table, whatever order the files initialise in.
  static std::array<TSerializationFormat, 4> formats;
  return formats;
}

ClassNamesSource g_class_names_source = nullptr;

}  // namespace

void SetSerializationFormat(int32_t identifier, IIQVLLoader* loader, IIQVLSaver* saver) {
  // Only identifiers 1 to 3 pass: with four slots, 0 and anything from 4 upward are rejected, and
  // the size is cast so that negative identifiers compare as signed.
  if (identifier < 1 || identifier >= static_cast<int32_t>(Formats().size())) {
    // Format de sérialisation inconnu
    throw ECallerError("Format de s\xE9rialisation inconnu : " + std::to_string(identifier) + ".");
  }
  Formats()[static_cast<size_t>(identifier)] = {loader, saver};
}

void SetClassNamesSource(ClassNamesSource source) { g_class_names_source = source; }

std::string RegistrySignature(std::span<const std::string> class_names) {
  uint32_t value = 0xFACE;
  for (const std::string& name : class_names) {
    // Each byte is taken as unsigned, so characters above 0x7F multiply as 128 to 255; value stays
    // below 65535 after every step, so value times 255 never overflows 32 bits.
    for (const char byte : name) value = value * static_cast<uint8_t>(byte) % 65535;
  }
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  // Digits are filled from the right: 0xFACE puts E, C, A, then F, giving "FACE".
  for (size_t digit = 4; digit-- > 0; value >>= 4) text[digit] = kHexDigits[value & 0xF];
  return text;
}

IIQVLLoader* TSerializationCodec::GetLoader() const {
  return Formats()[static_cast<size_t>(GetIdentifier())].loader;
}

IIQVLSaver* TSerializationCodec::GetSaver() const {
  return Formats()[static_cast<size_t>(GetIdentifier())].saver;
}

XAN_IMPLEMENT_CLASS(TQVLDatabaseCodec_QVLText)
XAN_IMPLEMENT_CLASS(TQVLDatabaseCodec_QVLBin_NonOptim)
XAN_IMPLEMENT_CLASS(TQVLDatabaseCodec_QVLBin_Reseau)

TQVLDatabaseCodec_QVLText::TQVLDatabaseCodec_QVLText() : TSerializationCodec(codec_names::kQVLText) {
  RegisterInDatabase();
}

TQVLDatabaseCodec_QVLBin_NonOptim::TQVLDatabaseCodec_QVLBin_NonOptim()
    : TSerializationCodec(codec_names::kQVLBinNonOptim) {
  RegisterInDatabase();
}

TQVLDatabaseCodec_QVLBin_Reseau::TQVLDatabaseCodec_QVLBin_Reseau()
    : TSerializationCodec(codec_names::kQVLBinReseau) {
  RegisterInDatabase();
}

std::string TQVLDatabaseCodec_QVLBin_Reseau::GetSignature() const {
  // Without an installed source the signature is that of no names, "FACE".
  if (g_class_names_source == nullptr) return RegistrySignature({});
  const std::vector<std::string> names = g_class_names_source();
  return RegistrySignature(names);
}

}  // namespace xan

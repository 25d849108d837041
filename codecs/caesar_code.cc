// Byte-substitution engines, processing objects and encryption codecs.
#include "codecs/caesar_code.h"

#include <algorithm>

#include "codecs/byte_substitution.h"
#include "codecs/substitution_tables.h"

namespace xan {
namespace {

// The span covers the stream's memory from its start to its size, whatever the current position,
// so the stream methods transform every byte.
std::span<uint8_t> WholeContent(TCustomMemoryStream& stream) { return {stream.Memory(), stream.Size()}; }

}  // namespace

// ---- Engines -------------------------------------------------------------------

XAN_IMPLEMENT_CLASS(TCaesarCode)
XAN_IMPLEMENT_CLASS(TCaesarCode_DemoOnly)

TCaesarCode::TCaesarCode() : TCaesarCode(kCaesarCodeForwardTable) {}

// Builds inverse_ so that inverse_[forward_[v]] = v; e.g. forward_[3] = 200 gives inverse_[200] =
// 3. Decoding undoes encoding only when forward_ is a permutation of 0 to 255.
TCaesarCode::TCaesarCode(const std::array<uint8_t, 256>& forward) : forward_(forward) {
  for (size_t value = 0; value < forward_.size(); ++value) {
    inverse_[forward_[value]] = static_cast<uint8_t>(value);
  }
}

void TCaesarCode::GetForwardTable(std::span<uint8_t, 256> destination) const {
  std::copy(forward_.begin(), forward_.end(), destination.begin());
}

// Both directions work in place through SubstituteBytes, which handles whole 64-byte blocks with
// VBMI where available and the rest one byte at a time.
void TCaesarCode::EncodeBuffer(std::span<uint8_t> bytes) const { SubstituteBytes(bytes, forward_); }

void TCaesarCode::DecodeBuffer(std::span<uint8_t> bytes) const { SubstituteBytes(bytes, inverse_); }

void TCaesarCode::EncodeStream(TCustomMemoryStream& stream) const { EncodeBuffer(WholeContent(stream)); }

void TCaesarCode::DecodeStream(TCustomMemoryStream& stream) const { DecodeBuffer(WholeContent(stream)); }

TCaesarCode_DemoOnly::TCaesarCode_DemoOnly() : TCaesarCode(kCaesarCodeDemoOnlyForwardTable) {}

// ---- Processing objects --------------------------------------------------------

XAN_IMPLEMENT_CLASS(TNoCryptage)
XAN_IMPLEMENT_CLASS(TNoDecrypt)
XAN_IMPLEMENT_CLASS(TCryptage_CaesarCode)
XAN_IMPLEMENT_CLASS(TDecryptage_CaesarCode)

TXanMemoryStreamPtr TNoCryptage::Process(TStream& source) { return CopyWholeSource(source); }

TXanMemoryStreamPtr TNoDecrypt::Process(TStream& source, size_t /*expected_size*/) {
  return CopyWholeSource(source);
}

// The whole copy is encoded, and then the result's position is set to the source position read
// before copying.
TXanMemoryStreamPtr TCryptage_CaesarCode::Process(TStream& source) {
  const int64_t position = source.GetPosition();
  TXanMemoryStreamPtr result(TXanMemoryStream::CreateCopy(source));
  engine_.EncodeStream(*result);
  result->SetPosition(position);
  return result;
}

// expected_size is ignored; the whole copied content is decoded.
TXanMemoryStreamPtr TDecryptage_CaesarCode::Process(TStream& source, size_t /*expected_size*/) {
  TXanMemoryStreamPtr result(TXanMemoryStream::CreateCopy(source));
  engine_.DecodeStream(*result);
  return result;
}

// ---- Codecs --------------------------------------------------------------------

XAN_IMPLEMENT_CLASS(TNoCryptageCodec)
XAN_IMPLEMENT_CLASS(TCryptageCodec_CaesarCode)
XAN_IMPLEMENT_CLASS(TCryptageCodec_CaesarCode_DemoOnly)

TNoCryptageCodec::TNoCryptageCodec() : TCryptageCodec(codec_names::kNoCryptage) {
  // Processors are set before registering, encrypting object first, then decrypting one.
  SetProcessors(MakeOwnedObject<TNoCryptage>(), MakeOwnedObject<TNoDecrypt>());
  RegisterInDatabase();
}

// The default constructor binds the shared singleton engine and registers, while the two-argument
// constructor does not register, so the demo subclass registers once under its own names.
TCryptageCodec_CaesarCode::TCryptageCodec_CaesarCode()
    : TCryptageCodec_CaesarCode(codec_names::kCaesarCode, *EnsureSingleton<TCaesarCode>()) {
  RegisterInDatabase();
}

// Both processing objects are built over engine_, the engine passed in.
TCryptageCodec_CaesarCode::TCryptageCodec_CaesarCode(const TCodecNames& names, TCaesarCode& engine)
    : TCryptageCodec(names), engine_(engine) {
  SetProcessors(MakeOwnedObject<TCryptage_CaesarCode>(engine_),
                MakeOwnedObject<TDecryptage_CaesarCode>(engine_));
}

// Built the same way over the singleton demo engine with its own table.
TCryptageCodec_CaesarCode_DemoOnly::TCryptageCodec_CaesarCode_DemoOnly()
    : TCryptageCodec_CaesarCode(codec_names::kCaesarCodeDemoOnly, *EnsureSingleton<TCaesarCode_DemoOnly>()) {
  RegisterInDatabase();
}

}  // namespace xan

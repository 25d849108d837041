// Byte-substitution engines, processing objects and encryption codecs.
#include "codecs/caesar_code.h"

#include <algorithm>

#include "codecs/substitution_tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define XAN_HAVE_VBMI_PATH 1
#endif

namespace xan {
namespace {

// One table look-up per byte: the table stays in L1 and the compiler
// pipelines the look-ups (faster than word-at-a-time variants).
void SubstituteBytewise(std::span<uint8_t> bytes, const std::array<uint8_t, 256>& table) {
  for (uint8_t& byte : bytes) byte = table[byte];
}

#if defined(XAN_HAVE_VBMI_PATH)
// 64 bytes a step: two 128-entry byte permutes, the top bit choosing which.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t SubstituteVbmi(
    std::span<uint8_t> bytes, const std::array<uint8_t, 256>& table) {
  const __m512i low_a = _mm512_loadu_si512(table.data());
  const __m512i low_b = _mm512_loadu_si512(table.data() + 64);
  const __m512i high_a = _mm512_loadu_si512(table.data() + 128);
  const __m512i high_b = _mm512_loadu_si512(table.data() + 192);
  size_t done = 0;
  for (; done + 64 <= bytes.size(); done += 64) {
    const __m512i in = _mm512_loadu_si512(bytes.data() + done);
    const __m512i low = _mm512_permutex2var_epi8(low_a, in, low_b);
    const __m512i high = _mm512_permutex2var_epi8(high_a, in, high_b);
    const __m512i out = _mm512_mask_blend_epi8(_mm512_movepi8_mask(in), low, high);
    _mm512_storeu_si512(bytes.data() + done, out);
  }
  return done;
}

bool HasVbmi() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

void Substitute(std::span<uint8_t> bytes, const std::array<uint8_t, 256>& table) {
#if defined(XAN_HAVE_VBMI_PATH)
  if (bytes.size() >= 64 && HasVbmi()) bytes = bytes.subspan(SubstituteVbmi(bytes, table));
#endif
  SubstituteBytewise(bytes, table);
}

std::span<uint8_t> WholeContent(TCustomMemoryStream& stream) { return {stream.Memory(), stream.Size()}; }

}  // namespace

// ---- Engines -------------------------------------------------------------------

XAN_IMPLEMENT_CLASS(TCaesarCode)
XAN_IMPLEMENT_CLASS(TCaesarCode_DemoOnly)

TCaesarCode::TCaesarCode() : TCaesarCode(kCaesarCodeForwardTable) {}

TCaesarCode::TCaesarCode(const std::array<uint8_t, 256>& forward) : forward_(forward) {
  for (size_t value = 0; value < forward_.size(); ++value) {
    inverse_[forward_[value]] = static_cast<uint8_t>(value);
  }
}

void TCaesarCode::GetForwardTable(std::span<uint8_t, 256> destination) const {
  std::copy(forward_.begin(), forward_.end(), destination.begin());
}

void TCaesarCode::EncodeBuffer(std::span<uint8_t> bytes) const { Substitute(bytes, forward_); }

void TCaesarCode::DecodeBuffer(std::span<uint8_t> bytes) const { Substitute(bytes, inverse_); }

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

TXanMemoryStreamPtr TCryptage_CaesarCode::Process(TStream& source) {
  const int64_t position = source.GetPosition();
  TXanMemoryStreamPtr result(TXanMemoryStream::CreateCopy(source));
  engine_.EncodeStream(*result);
  result->SetPosition(position);
  return result;
}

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
  SetProcessors(MakeOwnedObject<TNoCryptage>(), MakeOwnedObject<TNoDecrypt>());
  RegisterInDatabase();
}

TCryptageCodec_CaesarCode::TCryptageCodec_CaesarCode()
    : TCryptageCodec_CaesarCode(codec_names::kCaesarCode, *EnsureSingleton<TCaesarCode>()) {
  RegisterInDatabase();
}

TCryptageCodec_CaesarCode::TCryptageCodec_CaesarCode(const TCodecNames& names, TCaesarCode& engine)
    : TCryptageCodec(names), engine_(engine) {
  SetProcessors(MakeOwnedObject<TCryptage_CaesarCode>(engine_),
                MakeOwnedObject<TDecryptage_CaesarCode>(engine_));
}

TCryptageCodec_CaesarCode_DemoOnly::TCryptageCodec_CaesarCode_DemoOnly()
    : TCryptageCodec_CaesarCode(codec_names::kCaesarCodeDemoOnly, *EnsureSingleton<TCaesarCode_DemoOnly>()) {
  RegisterInDatabase();
}

}  // namespace xan

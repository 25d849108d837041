// Blowfish throughput: our cmCTS coding against Crypto++'s Blowfish in CBC
// mode (the nearest feedback mode it offers) on the same 16 MiB.
#include <benchmark/benchmark.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <random>
#include <vector>

#include "crypto/cipher_blowfish.h"
#include "crypto/ripemd256.h"

namespace xan {
namespace {

constexpr size_t kDataSize = 16 << 20;
constexpr std::string_view kPassPhrase = "Vortex Plains";

const std::vector<uint8_t>& Plain() {
  static const std::vector<uint8_t> plain = [] {
    std::vector<uint8_t> bytes(kDataSize);
    std::mt19937 generator(1);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
  }();
  return plain;
}

// Enciphering and deciphering: deciphering's blocks are independent of each
// other, so it pipelines where enciphering cannot.
void BM_OursCts(benchmark::State& state, void (TCipher::*code)(const void*, void*, size_t)) {
  TCipher_Blowfish cipher(kPassPhrase);
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    (cipher.*code)(Plain().data(), out.data(), kDataSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}
BENCHMARK_CAPTURE(BM_OursCts, encode, &TCipher::EncodeBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursCts, decode, &TCipher::DecodeBuffer)->Unit(benchmark::kMillisecond);

void BM_CryptoppCbcEncrypt(benchmark::State& state) {
  const THash_RipeMD256::TDigest key = THash_RipeMD256::Calc(kPassPhrase);
  const uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher(key.data(), key.size(), iv);
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    cipher.ProcessData(out.data(), Plain().data(), kDataSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}
BENCHMARK(BM_CryptoppCbcEncrypt)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xan

// Inputs for the codec tests: text-like bytes that compress well and random
// bytes that do not, both reproducible.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace xan::testing {

// Words and record-like lines, as data files and tables of contents hold
// (one Windows-1252 word: "caractère").
inline std::string TextLike(size_t size, uint32_t seed = 7) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "Tarvolians ",   "DataZPatch001.dat ", "TFileInfo ", "Old\\", "0x00000150 ", "\r\n",
      "caract\xE8re ", "FileInfoList ",      "Version=1 ", "{ ",    "} ",          "Criptage "};
  std::mt19937 generator(seed);
  std::string text;
  text.reserve(size + 32);
  while (text.size() < size) text += kWords[generator() % kWords.size()];
  text.resize(size);
  return text;
}

inline std::string RandomBytes(size_t size, uint32_t seed = 11) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

}  // namespace xan::testing

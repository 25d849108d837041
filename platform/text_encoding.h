// Windows-1252 text, as the framework keeps it, and its conversions to and
// from UTF-8 at the host's edges (terminal, window, file names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xan {

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252. Characters the code page lacks, and malformed
// sequences, become '?'; `lossless` (when given) tells whether none did.
std::string Utf8ToCp1252(std::string_view text, bool* lossless = nullptr);

// Text safe to show on a terminal: control bytes (below 0x20, 0x7F, and the
// five unassigned bytes that become C1 controls in UTF-8) are written as
// \xNN, so names from untrusted files cannot drive the terminal. Newlines
// and tabs are kept when `keep_line_breaks` is set.
std::string EscapeControlBytes(std::string_view text, bool keep_line_breaks = false);

// Upper case of one Windows-1252 byte, folding ASCII and the Latin letters of
// the code page (a-z, à-þ except ÷, š, œ, ž, ÿ).
uint8_t FoldUpperCp1252(uint8_t byte);

// ASCII-only upper case: a-z become A-Z, every other byte stays.
inline uint8_t UpperAscii(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 32) : byte;
}
std::string UpperAscii(std::string_view text);
std::string UpperCp1252(std::string_view text);

// The locale-aware case-insensitive comparison the framework sorts and
// searches with: Windows-1252 letters folded, then byte order. <0, 0, >0.
int CompareTextCaseless(std::string_view a, std::string_view b);

// ASCII case-insensitive comparison (only a-z fold). <0, 0, >0.
int CompareAsciiCaseless(std::string_view a, std::string_view b);

inline bool SameTextCaseless(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextCaseless(a, b) == 0;
}

}  // namespace xan

// Windows-1252 <-> UTF-8 and the case folding the framework compares with.
#include "platform/text_encoding.h"

#include <array>

namespace xan {
namespace {

// Code points of bytes 0x80-0x9F; the rest of the code page is Latin-1.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only bytes 0x80-0x9F go through the table; every other byte is its own code point, e.g. 0x80
// gives U+20AC.
uint32_t CodePointOf(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

// Three bytes are the most needed, since every code point CodePointOf yields is below 0x10000.
// Example: 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Windows-1252 byte of a code point, or -1 when the code page lacks it.
int ByteOfCodePoint(uint32_t cp) {
  // Outside the identity ranges, this is a linear search of the 32-entry table; the undefined
  // bytes map back to themselves because their entries hold their own values.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// ASCII letters and 0xE0-0xFE, except the division sign at 0xF7, move down by 32 (0xE9 to 0xC9).
// Four lowercase letters have capitals elsewhere in the page and are set one by one below.
constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 32);
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) table[c] = static_cast<uint8_t>(c - 32);
  }
  table[0x9A] = 0x8A;  // š Š
  table[0x9C] = 0x8C;  // œ Œ
  table[0x9E] = 0x8E;  // ž Ž
  table[0xFF] = 0x9F;  // ÿ Ÿ
  return table;
}
constexpr std::array<uint8_t, 256> kUpperTable = MakeUpperTable();

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  // Reserve guess only; bytes from 0x80 up take two or three bytes each.
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) AppendUtf8(out, CodePointOf(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text, bool* lossless) {
  std::string out;
  out.reserve(text.size());
  bool all_mapped = true;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      extra = 3;
    } else {
      // An invalid lead byte becomes one '?', and decoding resumes at the next byte.
      out.push_back('?');
      all_mapped = false;
      ++i;
      continue;
    }
    // True only when all extra continuation bytes lie within the text: a lone "\xC3" at the end
    // gives extra 1 with 1 byte left, so it is malformed.
    bool well_formed = extra < text.size() - i;
    for (size_t k = 1; well_formed && k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        well_formed = false;
      } else {
        cp = (cp << 6) | (next & 0x3F);
      }
    }
    if (!well_formed) {
      out.push_back('?');
      all_mapped = false;
      // Only the lead is consumed, so the bytes after it are examined again as leads, each
      // yielding its own '?'.
      ++i;
      continue;
    }
    i += extra + 1;
    const int byte = ByteOfCodePoint(cp);
    // Well-formed code points the page lacks, such as U+4E2D, also become '?'.
    if (byte < 0) {
      out.push_back('?');
      all_mapped = false;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  // The flag is optional; a null pointer skips it.
  if (lossless != nullptr) *lossless = all_mapped;
  return out;
}

std::string EscapeControlBytes(std::string_view text, bool keep_line_breaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // C0 controls, DEL and the five bytes the code page leaves undefined (those whose table entry
    // is their own value).
    const bool control = byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
                         byte == 0x90 || byte == 0x9D;
    // keep_line_breaks keeps only '\n' and '\t'; '\r' is still escaped. Example: 0x1B becomes the
    // four characters \x1B.
    if (!control || (keep_line_breaks && (c == '\n' || c == '\t'))) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

uint8_t FoldUpperCp1252(uint8_t byte) { return kUpperTable[byte]; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperAscii(static_cast<uint8_t>(c)));
  return out;
}

std::string UpperCp1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kUpperTable[static_cast<uint8_t>(c)]);
  return out;
}

// Bytes are compared after folding, as unsigned values, and a shorter prefix sorts first: "abc"
// against "ABCD" gives -1.
int CompareTextCaseless(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int x = kUpperTable[static_cast<uint8_t>(a[i])];
    const int y = kUpperTable[static_cast<uint8_t>(b[i])];
    if (x != y) return x - y;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Same ordering rule as CompareTextCaseless, but only ASCII letters fold, so 0xE9 and 0xC9 differ.
int CompareAsciiCaseless(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int x = UpperAscii(static_cast<uint8_t>(a[i]));
    const int y = UpperAscii(static_cast<uint8_t>(b[i]));
    if (x != y) return x - y;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace xan

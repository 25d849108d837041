// The readme's RTF read into paragraphs of formatted runs, then written as the
// rich text view's HTML subset or as plain text.
//
// RTF as this reader takes it:
// - A document is one group "{\rtf1 ... }"; bytes after it closes are ignored,
//   and a document cut short ends where the input does. Groups "{...}" nest;
//   each restores on exit the character and paragraph formatting it entered with.
// - A control word is '\' + ASCII letters + an optional parameter ('-'? digits).
//   One space after it is its delimiter and is consumed; any other byte is not.
// - A control symbol is '\' + one other byte: \\ \{ \} literal, \~ no-break
//   space, \_ no-break hyphen, \- optional hyphen (dropped), \'hh a text byte
//   in hex, \* "skip this group unless you know it", '\' + CR or LF a paragraph end.
// - Text bytes are Windows-1252 whatever \ansicpg says (the readme's code page);
//   raw CR and LF are layout only.
// - \uN is one UTF-16 unit (N < 0 stands for N + 65536). The \ucN (default 1)
//   units after it are a fallback for older readers and are skipped: a text
//   byte, \'hh, control word or symbol is one unit; a brace ends the skipping.
// - Destinations are groups whose text is not body text: the tables, metadata,
//   pictures, headers and notes of kKeywords, and any group marked \*, are
//   skipped whole. \colortbl lists "\redR\greenG\blueB;" entries (an empty
//   entry is the automatic colour) that \cfN and \highlightN index.
// - \binN is followed by N raw bytes, braces included, which are skipped.
//
// Malformed input never stops the reader: a truncated word or \'h is dropped,
// parameters saturate, groups deeper than kMaxGroupDepth are skipped with their
// braces still counted, and every turn of the loop consumes at least one byte.
#include "installer/rtf_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/text_encoding.h"

namespace xan {
namespace {

constexpr size_t kMaxGroupDepth = 256;
constexpr size_t kMaxColorCount = 1024;
constexpr int64_t kMaxParameter = 0x7FFFFFFF;
constexpr int64_t kMaxFontHalfPoints = 3276;  // 1638 pt, the largest size writers emit
constexpr int64_t kDefaultFontHalfPoints = 24;
constexpr uint32_t kReplacementChar = 0xFFFD;

enum class Align : uint8_t { kLeft, kCenter, kRight, kJustify };

struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int font_half_points = 0;  // 0: the view's own size
  int color_index = 0;       // into the colour table; 0 is the automatic colour
  int background_index = 0;
  bool operator==(const CharFormat&) const = default;
};

struct Run {
  CharFormat format;
  std::string text;  // UTF-8; '\n' is a line break
};

struct Paragraph {
  Align align = Align::kLeft;
  std::vector<Run> runs;
};

using Rgb = std::array<uint8_t, 3>;

struct Document {
  std::vector<Paragraph> paragraphs;
  std::vector<std::optional<Rgb>> colors;  // no value: the automatic colour
};

void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
    return;
  }
  const int tail_count = code_point < 0x800 ? 1 : code_point < 0x10000 ? 2 : 3;
  static constexpr uint8_t kLeadMarks[] = {0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLeadMarks[tail_count - 1] | (code_point >> (6 * tail_count)));
  for (int shift = 6 * (tail_count - 1); shift >= 0; shift -= 6) {
    out += static_cast<char>(0x80 | ((code_point >> shift) & 0x3F));
  }
}

bool IsControl(uint32_t code_point) {
  return (code_point < 0x20 && code_point != '\t') || (code_point >= 0x7F && code_point < 0xA0);
}

// Collects text into runs of one format and runs into paragraphs; pairs the
// UTF-16 surrogates that \u delivers one at a time.
class DocumentBuilder {
 public:
  // A Windows-1252 byte; control bytes but tab, and the unassigned ones, are dropped.
  void AppendByte(const CharFormat& format, uint8_t byte) {
    FlushSurrogate();
    const bool unassigned = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F || unassigned) return;
    const char text_byte = static_cast<char>(byte);
    RunFor(format) += Cp1252ToUtf8(std::string_view(&text_byte, 1));
  }

  void AppendCodePoint(const CharFormat& format, uint32_t code_point) {
    FlushSurrogate();
    AppendUtf8(RunFor(format), code_point);
  }

  void AppendUtf16Unit(const CharFormat& format, uint32_t unit) {
    const bool is_high = unit >= 0xD800 && unit < 0xDC00;
    const bool is_low = unit >= 0xDC00 && unit < 0xE000;
    if (is_low && high_surrogate_ != 0) {
      AppendUtf8(RunFor(format), 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      high_surrogate_ = 0;
      return;
    }
    FlushSurrogate();
    if (is_high) {
      high_surrogate_ = unit;
      surrogate_format_ = format;
    } else if (!IsControl(unit)) {
      AppendUtf8(RunFor(format), is_low ? kReplacementChar : unit);
    }
  }

  void EndParagraph(Align align) {
    FlushSurrogate();
    doc_.paragraphs.push_back({align, std::move(runs_)});
    runs_.clear();
  }

  // The text after the last paragraph end makes a paragraph of its own.
  Document Finish(Align align) {
    FlushSurrogate();
    if (!runs_.empty()) EndParagraph(align);
    return std::move(doc_);
  }

  std::vector<std::optional<Rgb>>& colors() { return doc_.colors; }

 private:
  std::string& RunFor(const CharFormat& format) {
    if (runs_.empty() || !(runs_.back().format == format)) runs_.push_back({format, {}});
    return runs_.back().text;
  }

  // A high surrogate not followed by its low half.
  void FlushSurrogate() {
    if (high_surrogate_ == 0) return;
    high_surrogate_ = 0;
    AppendUtf8(RunFor(surrogate_format_), kReplacementChar);
  }

  Document doc_;
  std::vector<Run> runs_;
  uint32_t high_surrogate_ = 0;
  CharFormat surrogate_format_;
};

enum class Destination : uint8_t { kText, kColorTable, kSkipped };

struct GroupState {
  CharFormat format;
  Align align = Align::kLeft;
  Destination destination = Destination::kText;
  bool hidden = false;
  int64_t fallback_count = 1;  // \ucN
};

// clang-format off
enum class Action : uint8_t {
  kSkipDestination, kColorTable, kColorComponent, kInsert, kParagraph, kPard, kPlain,
  kBold, kItalic, kUnderline, kUnderlineNone, kStrike, kHidden,
  kFontSize, kColor, kBackground, kAlign, kUnicode, kFallbackCount,
};
// clang-format on

struct Keyword {
  std::string_view name;
  Action action;
  uint32_t value = 0;  // code point, colour component or Align
};

constexpr Action kSkip = Action::kSkipDestination;
constexpr uint32_t kCenter = static_cast<uint32_t>(Align::kCenter);
constexpr uint32_t kRight = static_cast<uint32_t>(Align::kRight);
constexpr uint32_t kJustify = static_cast<uint32_t>(Align::kJustify);

// Sorted by name for the binary search; words not listed are ignored, and so is
// the text of the destinations listed as kSkip.
// clang-format off
constexpr Keyword kKeywords[] = {
    {"annotation", kSkip}, {"author", kSkip}, {"b", Action::kBold},
    {"bkmkend", kSkip}, {"bkmkstart", kSkip}, {"blue", Action::kColorComponent, 2},
    {"bullet", Action::kInsert, 0x2022}, {"buptim", kSkip}, {"cb", Action::kBackground},
    {"cell", Action::kInsert, '\t'}, {"cf", Action::kColor}, {"chcbpat", Action::kBackground},
    {"colorschememapping", kSkip}, {"colortbl", Action::kColorTable}, {"comment", kSkip},
    {"creatim", kSkip}, {"datastore", kSkip}, {"doccomm", kSkip}, {"docvar", kSkip},
    {"emdash", Action::kInsert, 0x2014}, {"emspace", Action::kInsert, 0x2003},
    {"endash", Action::kInsert, 0x2013}, {"enspace", Action::kInsert, 0x2002},
    {"falt", kSkip}, {"filetbl", kSkip}, {"fldinst", kSkip}, {"fontemb", kSkip},
    {"fontfile", kSkip}, {"fonttbl", kSkip}, {"footer", kSkip}, {"footerf", kSkip},
    {"footerl", kSkip}, {"footerr", kSkip}, {"footnote", kSkip}, {"fs", Action::kFontSize},
    {"generator", kSkip}, {"green", Action::kColorComponent, 1}, {"header", kSkip},
    {"headerf", kSkip}, {"headerl", kSkip}, {"headerr", kSkip},
    {"highlight", Action::kBackground}, {"i", Action::kItalic}, {"info", kSkip},
    {"keywords", kSkip}, {"latentstyles", kSkip}, {"ldblquote", Action::kInsert, 0x201C},
    {"line", Action::kInsert, '\n'}, {"listoverridetable", kSkip}, {"listpicture", kSkip},
    {"listtable", kSkip}, {"lquote", Action::kInsert, 0x2018}, {"mmathPr", kSkip},
    {"nestcell", Action::kInsert, '\t'}, {"nestrow", Action::kParagraph},
    {"nonshppict", kSkip}, {"objdata", kSkip}, {"object", kSkip}, {"operator", kSkip},
    {"page", Action::kParagraph}, {"panose", kSkip}, {"par", Action::kParagraph},
    {"pard", Action::kPard}, {"pgdsctbl", kSkip}, {"pict", kSkip}, {"plain", Action::kPlain},
    {"pntxta", kSkip}, {"pntxtb", kSkip}, {"printim", kSkip}, {"private", kSkip},
    {"qc", Action::kAlign, kCenter}, {"qd", Action::kAlign, kJustify},
    {"qj", Action::kAlign, kJustify}, {"ql", Action::kAlign}, {"qr", Action::kAlign, kRight},
    {"rdblquote", Action::kInsert, 0x201D}, {"red", Action::kColorComponent, 0},
    {"revtbl", kSkip}, {"revtim", kSkip}, {"row", Action::kParagraph},
    {"rquote", Action::kInsert, 0x2019}, {"rsidtbl", kSkip}, {"sect", Action::kParagraph},
    {"shp", kSkip}, {"strike", Action::kStrike}, {"striked", Action::kStrike},
    {"stylesheet", kSkip}, {"subject", kSkip}, {"tab", Action::kInsert, '\t'}, {"tc", kSkip},
    {"template", kSkip}, {"themedata", kSkip}, {"title", kSkip}, {"txe", kSkip},
    {"u", Action::kUnicode}, {"uc", Action::kFallbackCount}, {"ul", Action::kUnderline},
    {"uld", Action::kUnderline}, {"uldash", Action::kUnderline}, {"uldashd", Action::kUnderline},
    {"uldashdd", Action::kUnderline}, {"uldb", Action::kUnderline},
    {"ulhwave", Action::kUnderline}, {"ulldash", Action::kUnderline},
    {"ulnone", Action::kUnderlineNone}, {"ulth", Action::kUnderline},
    {"ulthd", Action::kUnderline}, {"ulthdash", Action::kUnderline},
    {"ulw", Action::kUnderline}, {"ulwave", Action::kUnderline}, {"userprops", kSkip},
    {"v", Action::kHidden}, {"xe", kSkip}, {"xmlnstbl", kSkip},
};
// clang-format on
static_assert(std::ranges::is_sorted(kKeywords, {}, &Keyword::name));

const Keyword* FindKeyword(std::string_view name) {
  const auto found = std::ranges::lower_bound(kKeywords, name, {}, &Keyword::name);
  return found != std::end(kKeywords) && found->name == name ? &*found : nullptr;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class RtfParser {
 public:
  // `start` is the offset of the document's opening brace.
  RtfParser(std::string_view rtf, size_t start) : in_(rtf), at_(start) {}

  Document Parse() {
    while (at_ < in_.size() && !done_) {
      const char c = in_[at_++];
      if (c == '{') {
        OpenGroup();
      } else if (c == '}') {
        CloseGroup();
      } else if (c == '\\') {
        ReadControl();
      } else if (c != '\r' && c != '\n' && !SkipsUnit()) {
        EmitByte(static_cast<uint8_t>(c));
      }
    }
    return out_.Finish(state_.align);
  }

 private:
  void OpenGroup() {
    fallback_left_ = 0;
    if (overflow_depth_ > 0 || saved_.size() >= kMaxGroupDepth) {
      ++overflow_depth_;
      return;
    }
    saved_.push_back(state_);
  }

  void CloseGroup() {
    fallback_left_ = 0;
    if (overflow_depth_ > 0) {
      --overflow_depth_;
      return;
    }
    // The document's own group keeps its state: it formats the last paragraph.
    if (saved_.size() <= 1) {
      done_ = true;
      return;
    }
    state_ = saved_.back();
    saved_.pop_back();
  }

  // True when the next unit is dropped: inside groups past the depth limit, or
  // one of the fallback units after \u.
  bool SkipsUnit() {
    if (overflow_depth_ > 0) return true;
    if (fallback_left_ == 0) return false;
    --fallback_left_;
    return true;
  }

  void ReadControl() {
    if (at_ >= in_.size()) return;
    const char first = in_[at_];
    if (!IsLetter(first)) {
      ++at_;
      ReadControlSymbol(first);
      return;
    }
    const size_t name_start = at_;
    while (at_ < in_.size() && IsLetter(in_[at_])) ++at_;
    const std::string_view name = in_.substr(name_start, at_ - name_start);
    const bool negative = at_ + 1 < in_.size() && in_[at_] == '-' && IsDigit(in_[at_ + 1]);
    if (negative) ++at_;
    std::optional<int64_t> parameter;
    if (at_ < in_.size() && IsDigit(in_[at_])) {
      int64_t value = 0;
      for (; at_ < in_.size() && IsDigit(in_[at_]); ++at_) {
        value = std::min(value * 10 + (in_[at_] - '0'), kMaxParameter);
      }
      parameter = negative ? -value : value;
    }
    if (at_ < in_.size() && in_[at_] == ' ') ++at_;

    if (name == "bin") {
      // The data is skipped even where the word itself is.
      const int64_t length = std::max<int64_t>(parameter.value_or(0), 0);
      at_ += std::min(static_cast<size_t>(length), in_.size() - at_);
      static_cast<void>(SkipsUnit());
      return;
    }
    if (SkipsUnit() || state_.destination == Destination::kSkipped) return;
    if (const Keyword* keyword = FindKeyword(name)) Apply(*keyword, parameter);
  }

  void ReadControlSymbol(char symbol) {
    int hex_byte = 0;
    int hex_digits = 0;
    if (symbol == '\'') {
      for (; hex_digits < 2 && at_ < in_.size() && HexValue(in_[at_]) >= 0; ++hex_digits, ++at_) {
        hex_byte = hex_byte * 16 + HexValue(in_[at_]);
      }
    }
    if (SkipsUnit()) return;
    switch (symbol) {
      case '\'':
        if (hex_digits == 2) EmitByte(static_cast<uint8_t>(hex_byte));
        break;
      case '\\':
      case '{':
      case '}': EmitByte(static_cast<uint8_t>(symbol)); break;
      case '~': EmitCodePoint(0x00A0); break;
      case '_': EmitCodePoint(0x2011); break;
      case '*': state_.destination = Destination::kSkipped; break;
      case '\r':
      case '\n': EndParagraph(); break;
      default: break;
    }
  }

  void Apply(const Keyword& keyword, std::optional<int64_t> parameter) {
    CharFormat& format = state_.format;
    const bool on = parameter.value_or(1) != 0;
    switch (keyword.action) {
      case Action::kSkipDestination: state_.destination = Destination::kSkipped; break;
      case Action::kColorTable: state_.destination = Destination::kColorTable; break;
      case Action::kColorComponent:
        pending_color_[keyword.value] =
            static_cast<uint8_t>(std::clamp<int64_t>(parameter.value_or(0), 0, 255));
        pending_color_set_ = true;
        break;
      case Action::kInsert: EmitCodePoint(keyword.value); break;
      case Action::kParagraph: EndParagraph(); break;
      case Action::kPard: state_.align = Align::kLeft; break;
      case Action::kPlain:
        format = CharFormat{};
        state_.hidden = false;
        break;
      case Action::kBold: format.bold = on; break;
      case Action::kItalic: format.italic = on; break;
      case Action::kUnderline: format.underline = on; break;
      case Action::kUnderlineNone: format.underline = false; break;
      case Action::kStrike: format.strike = on; break;
      case Action::kHidden: state_.hidden = on; break;
      case Action::kFontSize: {
        const int64_t half_points = parameter.value_or(kDefaultFontHalfPoints);
        format.font_half_points = static_cast<int>(std::clamp<int64_t>(half_points, 0, kMaxFontHalfPoints));
        break;
      }
      case Action::kColor: format.color_index = ColorIndex(parameter); break;
      case Action::kBackground: format.background_index = ColorIndex(parameter); break;
      case Action::kAlign: state_.align = static_cast<Align>(keyword.value); break;
      case Action::kUnicode:
        if (!parameter) break;
        if (IsBodyText()) {
          const int64_t unit = *parameter < 0 ? *parameter + 0x10000 : *parameter;
          const bool in_range = unit >= 0 && unit <= 0xFFFF;
          out_.AppendUtf16Unit(format, in_range ? static_cast<uint32_t>(unit) : kReplacementChar);
        }
        fallback_left_ = state_.fallback_count;
        break;
      case Action::kFallbackCount: state_.fallback_count = std::max<int64_t>(parameter.value_or(1), 0); break;
    }
  }

  static int ColorIndex(std::optional<int64_t> parameter) {
    const int64_t index = parameter.value_or(0);
    return index > 0 && index < static_cast<int64_t>(kMaxColorCount) ? static_cast<int>(index) : 0;
  }

  bool IsBodyText() const { return state_.destination == Destination::kText && !state_.hidden; }

  void EmitByte(uint8_t byte) {
    if (state_.destination == Destination::kColorTable && byte == ';') {
      auto& colors = out_.colors();
      if (colors.size() < kMaxColorCount) {
        colors.push_back(pending_color_set_ ? std::optional<Rgb>(pending_color_) : std::nullopt);
      }
      pending_color_ = {};
      pending_color_set_ = false;
    } else if (IsBodyText()) {
      out_.AppendByte(state_.format, byte);
    }
  }

  void EmitCodePoint(uint32_t code_point) {
    if (IsBodyText()) out_.AppendCodePoint(state_.format, code_point);
  }

  // A hidden paragraph keeps its end: the view has no hidden paragraph marks.
  void EndParagraph() {
    if (state_.destination == Destination::kText) out_.EndParagraph(state_.align);
  }

  std::string_view in_;
  size_t at_;
  bool done_ = false;
  GroupState state_;
  std::vector<GroupState> saved_;  // states of the enclosing groups
  size_t overflow_depth_ = 0;      // groups open past kMaxGroupDepth
  int64_t fallback_left_ = 0;
  Rgb pending_color_{};
  bool pending_color_set_ = false;
  DocumentBuilder out_;
};

Document ReadPlainText(std::string_view text) {
  DocumentBuilder out;
  const CharFormat plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.EndParagraph(Align::kLeft);
    } else {
      out.AppendByte(plain, static_cast<uint8_t>(text[i]));
    }
  }
  return out.Finish(Align::kLeft);
}

Document ReadDocument(std::string_view bytes) {
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || bytes.substr(start, 5) != "{\\rtf") {
    return ReadPlainText(bytes);
  }
  return RtfParser(bytes, start).Parse();
}

void AppendEscaped(std::string& html, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\n': html += "<br />"; break;
      default: html += c; break;
    }
  }
}

std::optional<Rgb> ColorAt(const Document& doc, int index) {
  if (index <= 0 || static_cast<size_t>(index) >= doc.colors.size()) return std::nullopt;
  return doc.colors[index];
}

std::string HexColor(const Rgb& rgb) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex = "#";
  for (const uint8_t component : rgb) {
    hex += kHexDigits[component >> 4];
    hex += kHexDigits[component & 0xF];
  }
  return hex;
}

std::string SpanStyle(const CharFormat& format, const Document& doc) {
  std::string style;
  const auto add = [&style](std::string_view declaration) {
    if (!style.empty()) style += "; ";
    style += declaration;
  };
  if (format.bold) add("font-weight:bold");
  if (format.italic) add("font-style:italic");
  if (format.underline && format.strike) {
    add("text-decoration:underline line-through");
  } else if (format.underline || format.strike) {
    add(format.underline ? "text-decoration:underline" : "text-decoration:line-through");
  }
  if (format.font_half_points > 0) {
    const int half_points = format.font_half_points;
    add("font-size:" + std::to_string(half_points / 2) + (half_points % 2 != 0 ? ".5pt" : "pt"));
  }
  if (const auto color = ColorAt(doc, format.color_index)) add("color:" + HexColor(*color));
  if (const auto color = ColorAt(doc, format.background_index)) {
    add("background-color:" + HexColor(*color));
  }
  return style;
}

std::string_view AlignAttribute(Align align) {
  switch (align) {
    case Align::kCenter: return " align=\"center\"";
    case Align::kRight: return " align=\"right\"";
    case Align::kJustify: return " align=\"justify\"";
    case Align::kLeft: break;
  }
  return "";
}

// RTF paragraphs have no spacing of their own and keep every space and tab,
// unlike the view's default paragraph.
constexpr std::string_view kParagraphStyle = "margin-top:0px; margin-bottom:0px; white-space:pre-wrap";

std::string WriteHtml(const Document& doc) {
  std::string html;
  for (const Paragraph& paragraph : doc.paragraphs) {
    const bool empty = paragraph.runs.empty();
    html += "<p";
    html += AlignAttribute(paragraph.align);
    // The view's own mark of an empty paragraph: its <br /> then holds the
    // paragraph open instead of adding a line.
    html += empty ? " style=\"-qt-paragraph-type:empty; " : " style=\"";
    html += kParagraphStyle;
    html += empty ? "\"><br />" : "\">";
    for (const Run& run : paragraph.runs) {
      const std::string style = SpanStyle(run.format, doc);
      if (!style.empty()) html += "<span style=\"" + style + "\">";
      AppendEscaped(html, run.text);
      if (!style.empty()) html += "</span>";
    }
    html += "</p>\n";
  }
  return html;
}

std::string WritePlainText(const Document& doc) {
  std::string text;
  for (const Paragraph& paragraph : doc.paragraphs) {
    for (const Run& run : paragraph.runs) text += run.text;
    text += '\n';
  }
  return text;
}

}  // namespace

std::string RtfToRichTextHtml(std::string_view rtf_bytes) { return WriteHtml(ReadDocument(rtf_bytes)); }

std::string RtfToPlainText(std::string_view rtf_bytes) { return WritePlainText(ReadDocument(rtf_bytes)); }

}  // namespace xan

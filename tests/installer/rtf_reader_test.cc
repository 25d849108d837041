// The readme's RTF reader: text and its formatting as the view gets them,
// skipped destinations, and malformed input that must come back clean.
#include "installer/rtf_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace xan {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// One table row: `name` is shown through SCOPED_TRACE when the row fails, and `expected` is plain
// text or HTML depending on which helper checks the row.
struct Case {
  const char* name;
  std::string_view rtf;
  std::string expected;
};

void ExpectPlainText(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(RtfToPlainText(c.rtf), c.expected);
}

void ExpectHtml(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(RtfToRichTextHtml(c.rtf), c.expected);
}

// The inline style every paragraph carries; an empty paragraph puts a -qt-paragraph-type entry
// before it.
constexpr std::string_view kStyle = "margin-top:0px; margin-bottom:0px; white-space:pre-wrap";

// Each expected paragraph ends with a newline, so expected documents are built by concatenating
// Para results.
std::string Para(std::string_view inner) {
  return "<p style=\""s + std::string(kStyle) + "\">" + std::string(inner) + "</p>\n";
}
// The align attribute comes before the style, as the writer emits it.
std::string Para(std::string_view align, std::string_view inner) {
  return "<p align=\"" + std::string(align) + "\" style=\"" + std::string(kStyle) + "\">" +
         std::string(inner) + "</p>\n";
}
std::string Span(std::string_view style, std::string_view text) {
  return "<span style=\"" + std::string(style) + "\">" + std::string(text) + "</span>";
}

// A readme as a word processor writes it.
constexpr std::string_view kReadme =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1036{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\r\n"
    "\\pard\\sa200\\qc\\b\\f0\\fs28 Patch 1\\b0\\par\r\n"
    "\\pard\\sa200\\cf1\\fs20 Ce patch corrige l'\\'e9cran de d\\'e9marrage.\\cf0\\par\r\n"
    "\\pard\\tab\\bullet  Sauvegarde dans \\ldblquote Old\\rdblquote .\\par\r\n"
    "}\r\n";

TEST(RtfReaderTest, ReadmeAsWritten) {
  // The font table, colour table and generator are skipped; \'e9 is a Windows-1252 byte and comes
  // out as the UTF-8 pair C3 A9; \tab, \bullet and the double quote words become a tab and Unicode
  // punctuation.
  EXPECT_EQ(RtfToPlainText(kReadme),
            "Patch 1\n"
            "Ce patch corrige l'\xC3\xA9"
            "cran de d\xC3\xA9marrage.\n"                                      // l'écran de démarrage.
            "\t\xE2\x80\xA2 Sauvegarde dans \xE2\x80\x9COld\xE2\x80\x9D.\n");  // • “Old”.
  // \fs28 is in half points, so 14pt; \cf1 picks the first colour after the table's empty entry 0,
  // red; \pard clears the centring but not the 10pt size, which the third paragraph still carries.
  EXPECT_EQ(RtfToRichTextHtml(kReadme),
            Para("center", Span("font-weight:bold; font-size:14pt", "Patch 1")) +
                Para(Span("font-size:10pt; color:#ff0000", "Ce patch corrige l'\xC3\xA9"
                                                           "cran de d\xC3\xA9marrage.")) +
                Para(Span("font-size:10pt", "\t\xE2\x80\xA2 Sauvegarde dans \xE2\x80\x9COld\xE2\x80\x9D.")));
}

TEST(RtfReaderTest, ExactMarkup) {
  // &, < and > in text are escaped; the second \par yields an empty paragraph drawn as <br />, and
  // no paragraph follows the final one.
  EXPECT_EQ(RtfToRichTextHtml(R"({\rtf1{\colortbl;\red255\green0\blue0;}\qc\b Title\b0\par)"
                              R"(\pard\cf1 red & <b>\par\par})"),
            "<p align=\"center\" style=\"margin-top:0px; margin-bottom:0px; white-space:pre-wrap\">"
            "<span style=\"font-weight:bold\">Title</span></p>\n"
            "<p style=\"margin-top:0px; margin-bottom:0px; white-space:pre-wrap\">"
            "<span style=\"color:#ff0000\">red &amp; &lt;b&gt;</span></p>\n"
            "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; "
            "white-space:pre-wrap\"><br /></p>\n");
}

TEST(RtfReaderTest, ControlWordsAndSymbols) {
  // After a control word one space is a delimiter and any further space is text; a parameter is an
  // optional hyphen plus digits, so "\li-720" takes -720 while "\foo-b" keeps "-b"; unknown words
  // like \foo vanish.
  const Case cases[] = {
      {"one delimiting space is consumed", R"({\rtf1\b Bold})", "Bold\n"},
      {"a second space is text", R"({\rtf1\b  x})", " x\n"},
      {"digits end at a letter", R"({\rtf1\fs24x})", "x\n"},
      {"a hyphen without digits is text", R"({\rtf1\li-720 a\foo-b})", "a-b\n"},
      {"escaped braces and backslash", R"({\rtf1 \{a\}\\})", "{a}\\\n"},
      {"tab, line and paragraph", R"({\rtf1 a\tab b\line c\par d})", "a\tb\nc\nd\n"},
      {"backslash before a line end is a paragraph", "{\\rtf1 a\\\r\nb}", "a\nb\n"},
      {"raw line ends are layout", "{\\rtf1 a\r\nb\rc}", "abc\n"},
      {"punctuation words and symbols",
       R"({\rtf1\lquote a\rquote\ldblquote b\rdblquote\emdash\endash\bullet\~\_\-c})",
       "\xE2\x80\x98"
       "a\xE2\x80\x99\xE2\x80\x9C"
       "b\xE2\x80\x9D"  // ‘a’“b”
       // —–•, no-break space, no-break hyphen
       "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xC2\xA0\xE2\x80\x91"
       "c\n"},
      {"text after the document is ignored", R"({\rtf1 a}} b})", "a\n"},
      {"white space before the document", " \r\n{\\rtf1 a}", "a\n"},
  };
  for (const Case& c : cases) ExpectPlainText(c);
}

TEST(RtfReaderTest, CodePageAndUnicode) {
  const Case cases[] = {
      {"hex bytes are Windows-1252", R"({\rtf1 caf\'e9 \'80 \'E9})",
       "caf\xC3\xA9 \xE2\x82\xAC \xC3\xA9\n"},  // café € é
      {"raw high bytes are Windows-1252", "{\\rtf1 caf\xE9}", "caf\xC3\xA9\n"},
      {"unicode with its fallback", R"({\rtf1 caf\u233?})", "caf\xC3\xA9\n"},
      {"negative unit", R"({\rtf1\u-1279?})", "\xEF\xAC\x81\n"},  // U+FB01
      {"uc2 skips two units, hex byte included", R"({\rtf1\uc2\u233\'e9x y})", "\xC3\xA9 y\n"},
      {"uc0 skips nothing", R"({\rtf1\uc0\u233 x})", "\xC3\xA9x\n"},
      {"a control word is one fallback unit", R"({\rtf1\u233\emdash x})", "\xC3\xA9x\n"},
      {"a brace ends the fallback", R"({\rtf1\uc3\u233{}ab})",
       "\xC3\xA9"
       "ab\n"},
      {"uc is restored with the group", R"({\rtf1{\uc2\u233xx}\u233?y})", "\xC3\xA9\xC3\xA9y\n"},
      {"surrogate pair", R"({\rtf1\u-10179?\u-8704?})", "\xF0\x9F\x98\x80\n"},  // U+1F600
      {"lone high surrogate", R"({\rtf1\u-10179?a})",
       "\xEF\xBF\xBD"
       "a\n"},
      {"lone low surrogate", R"({\rtf1\u-8704?a})",
       "\xEF\xBF\xBD"
       "a\n"},
      {"control characters dropped", "{\\rtf1 a\x01\x7F\x81\\u7?\\u150?b}"sv, "ab\n"},
  };
  for (const Case& c : cases) ExpectPlainText(c);
}

TEST(RtfReaderTest, DestinationsSkipped) {
  // Known destinations are skipped whole, an unknown one only when marked \*, otherwise its text
  // is kept; a field keeps only \fldrslt; \par inside a skipped group ends no paragraph; \v hides
  // text until \v0 or the group end; \bin2 takes the two bytes "}{" as data, so they change no
  // group depth.
  const Case cases[] = {
      {"tables, metadata, pictures, headers",
       R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red1\green2\blue3;})"
       R"({\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}{\*\generator G;})"
       R"({\pict\pngblip 89504e47}{\header H}{\footer F}visible})",
       "visible\n"},
      {"unknown destination marked \\*", R"({\rtf1{\*\unknown hidden}a})", "a\n"},
      {"unknown destination without \\* is text", R"({\rtf1{\unknown shown}})", "shown\n"},
      {"field shows its result only", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})",
       "link\n"},
      {"paragraph ends inside a skipped group", R"({\rtf1 a{\*\x b\par c}d})", "ad\n"},
      {"hidden text", R"({\rtf1 a{\v hidden}b\v c\v0 d})", "abd\n"},
      {"binary data is skipped with its braces", R"({\rtf1 a{\pict\bin2 }{}b})", "ab\n"},
  };
  for (const Case& c : cases) ExpectPlainText(c);
}

TEST(RtfReaderTest, CharacterFormatting) {
  const std::string bold = "font-weight:bold";
  // Runs with the same formatting share one span; style entries come in the order weight, style,
  // decoration, size, colour, background, and underline with strike merge into one text-decoration
  // value.
  const Case cases[] = {
      {"bold group", R"({\rtf1 a{\b b}c})", Para("a" + Span(bold, "b") + "c")},
      {"b0 ends bold", R"({\rtf1\b a\b0 b})", Para(Span(bold, "a") + "b")},
      {"italic, underline off by ulnone and ul0, strike",
       R"({\rtf1\i\ul a\ulnone b\ul c\ul0\i0 d\strike e\ul f})",
       Para(Span("font-style:italic; text-decoration:underline", "a") + Span("font-style:italic", "b") +
            Span("font-style:italic; text-decoration:underline", "c") + "d" +
            Span("text-decoration:line-through", "e") + Span("text-decoration:underline line-through", "f"))},
      {"underline colour is not underline", R"({\rtf1\ulc2 a})", Para("a")},
      {"size in half points", R"({\rtf1\fs21 a\fs28 b\fs c\fs0 d})",
       Para(Span("font-size:10.5pt", "a") + Span("font-size:14pt", "b") + Span("font-size:12pt", "c") + "d")},
      {"group restores formatting", R"({\rtf1\b a{\i b\b0 c}d})",
       Para(Span(bold, "a") + Span("font-weight:bold; font-style:italic", "b") +
            Span("font-style:italic", "c") + Span(bold, "d"))},
      {"plain resets", R"({\rtf1\b\i\fs30 a\plain b})",
       Para(Span("font-weight:bold; font-style:italic; font-size:15pt", "a") + "b")},
      {"colours from the table",
       R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue255;})"
       R"(\cf1 a\cf2\highlight1 b\cf0\highlight0 c\cf9 d})",
       Para(Span("color:#ff0000", "a") + Span("color:#0080ff; background-color:#ff0000", "b") + "cd")},
      {"colour components clamped, missing ones zero", R"({\rtf1{\colortbl;\red999\blue-4;}\cf1 a})",
       Para(Span("color:#ff0000", "a"))},
      {"escaping", R"({\rtf1 <a href="x">&amp;</a>})",
       Para("&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;")},
  };
  // Cases covered: \fs with no parameter is 12pt and \fs0 drops the size; \cf0 and an index past
  // the table give no colour; \highlight takes its background from the same colour table;
  // components are clamped, 999 to 255 and -4 to 0, and the missing green reads as 0.
  for (const Case& c : cases) ExpectHtml(c);
}

TEST(RtfReaderTest, Paragraphs) {
  const std::string empty = "<p style=\"-qt-paragraph-type:empty; " + std::string(kStyle) + "\"><br /></p>\n";
  // A paragraph with no text is drawn as a <br /> paragraph with the extra style entry.
  const Case cases[] = {
      {"alignment, reset by pard", R"({\rtf1\qc a\par\pard b\par\qr c\par\qj d})",
       Para("center", "a") + Para("b") + Para("right", "c") + Para("justify", "d")},
      {"alignment restored with the group", R"({\rtf1{\qc a\par}b})", Para("center", "a") + Para("b")},
      {"empty paragraph", R"({\rtf1 a\par\par b})", Para("a") + empty + Para("b")},
      {"line break", R"({\rtf1 a\line b})", Para("a<br />b")},
      {"no paragraph after the last end", R"({\rtf1 a\par})", Para("a")},
      {"not RTF: one paragraph per line", "<b>x</b>\r\ny\n\nz\n",
       Para("&lt;b&gt;x&lt;/b&gt;") + Para("y") + empty + Para("z")},
      {"empty input", "", ""},
  };
  // Alignment is paragraph state reset by \pard and restored at a group's end. Input that does not
  // open an RTF group is read as plain text, one paragraph per line, with CRLF handled and a blank
  // line giving an empty paragraph; empty input yields an empty string.
  for (const Case& c : cases) ExpectHtml(c);
}

TEST(RtfReaderTest, MalformedInputReadsWhatItCan) {
  const Case cases[] = {
      {"missing closing braces", R"({\rtf1 a{\b b)", "ab\n"},
      {"lone backslash at the end", "{\\rtf1 a\\", "a\n"},
      {"hex escape cut short", "{\\rtf1 a\\'e", "a\n"},
      {"hex escape with bad digits", R"({\rtf1 a\'zz})", "azz\n"},
      {"unicode word cut short", "{\\rtf1 a\\u", "a\n"},
      {"parameter sign at the end", "{\\rtf1 a\\u-", "a-\n"},
      {"binary length past the end", R"({\rtf1 a\bin999999999 xyz)", "a\n"},
      {"negative binary length", R"({\rtf1 a\bin-5 b})", "ab\n"},
      {"huge parameters saturate", R"({\rtf1\fs99999999999999999999 a\cf-99999999999 b\u99999999999 c})",
       "ab\xEF\xBF\xBD\n"},
      {"huge uc skips to the group end", R"({\rtf1{\uc99999999999\u233 abc}d})",
       "\xC3\xA9"
       "d\n"},
      {"NUL and control bytes", "{\\rtf1 a\0\x01\x02 b}"sv, "a b\n"},
      {"no RTF group at all", "{\\rt", "{\\rt\n"},
  };
  for (const Case& c : cases) ExpectPlainText(c);
}

TEST(RtfReaderTest, DepthLimitSkipsOnlyTheTooDeepGroups) {
  const auto nested = [](size_t depth) {
    // Builds depth nested groups around a bold "x", with "a" before them and "y" after them.
    return "{\\rtf1 a" + std::string(depth, '{') + "\\b x" + std::string(depth, '}') + "y}";
  };
  // At depth 100 the groups are read and formatted.
  EXPECT_EQ(RtfToRichTextHtml(nested(100)), Para("a" + Span("font-weight:bold", "x") + "y"));
  // At depth 100000 the too-deep groups and their "x" are dropped, yet their closing braces are
  // still matched, so "y" after them is read.
  EXPECT_EQ(RtfToPlainText(nested(100000)), "ay\n");
  // A million unclosed braces must neither overflow the stack nor lose the text before them.
  EXPECT_EQ(RtfToPlainText("{\\rtf1 a" + std::string(1000000, '{')), "a\n");
}

// UTF-8 as the view requires it: no overlong forms, surrogates or values past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C2 to DF lead two-byte forms, E0 to EF three, F0 to F4 four; continuation bytes 80 to BF,
    // C0, C1 and F5 up get 0 and are refused.
    const size_t tail = lead >= 0xC2 && lead < 0xE0   ? 1
                        : lead >= 0xE0 && lead < 0xF0 ? 2
                        : lead >= 0xF0 && lead < 0xF5 ? 3
                                                      : 0;
    // tail >= size - i refuses a sequence running past the end: with 3 bytes left at i and tail 3,
    // 3 >= 3 fails.
    if (tail == 0 || tail >= text.size() - i) return false;
    // The lead keeps 7 - tail bits minus one: 0x1F for tail 1, 0x0F for tail 2, 0x07 for tail 3.
    uint32_t code_point = lead & (0x7F >> (tail + 1));
    for (size_t k = 1; k <= tail; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Indexed by tail, these are the smallest values each length may encode, which rejects
    // overlong forms: E0 80 80 decodes to 0, below 0x800.
    const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[tail] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point < 0xE000)) {
      return false;
    }
    i += tail + 1;
  }
  return true;
}

// Every '<' opens one of the tags the writer emits; text never leaks markup.
bool MarkupIsClean(std::string_view html) {
  // "<p " carries its space so that a tag like <pre> is not mistaken for a paragraph.
  const std::string_view tags[] = {"<p ", "</p>", "<span style=\"", "</span>", "<br />"};
  size_t opened_spans = 0;
  size_t closed_spans = 0;
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    bool known = false;
    for (const std::string_view tag : tags) known = known || html.substr(at, tag.size()) == tag;
    if (!known) return false;
    // Spans are only counted, opening against closing, with their order not checked.
    opened_spans += html.substr(at, 5) == "<span";
    closed_spans += html.substr(at, 6) == "</span";
  }
  return opened_spans == closed_spans;
}

// Checks both outputs of the same input; the HTML is printed when its markup check fails.
void ExpectCleanOutput(std::string_view input) {
  const std::string html = RtfToRichTextHtml(input);
  EXPECT_TRUE(IsValidUtf8(html));
  EXPECT_TRUE(MarkupIsClean(html)) << html;
  EXPECT_TRUE(IsValidUtf8(RtfToPlainText(input)));
}

TEST(RtfReaderTest, EveryTruncationGivesCleanOutput) {
  // The bound is inclusive, so both the empty prefix and the whole readme are read.
  for (size_t length = 0; length <= kReadme.size(); ++length) {
    SCOPED_TRACE(length);
    ExpectCleanOutput(kReadme.substr(0, length));
  }
}

TEST(RtfReaderTest, RandomBytesGiveCleanOutput) {
  // Mostly RTF's own punctuation, so that the bytes reach the parser's corners.
  constexpr std::string_view kAlphabet = "{}\\\\\\'uUcbinfs-0123456789e9 ;<&\">\r\n\x80\xD8\xFF";
  // A fixed seed makes every run draw the same 3000 inputs.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    // Half the inputs start as RTF; the other half mostly take the plain-text path.
    std::string input = round % 2 == 0 ? "{\\rtf1" : "";
    const size_t length = random() % 120;
    for (size_t i = 0; i < length; ++i) {
      // One byte in eight is any value from 0 to 255, so bytes outside the alphabet, including
      // NUL, appear as well.
      input +=
          random() % 8 == 0 ? static_cast<char>(random() & 0xFF) : kAlphabet[random() % kAlphabet.size()];
    }
    SCOPED_TRACE(input);
    ExpectCleanOutput(input);
  }
}

}  // namespace
}  // namespace xan

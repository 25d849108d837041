// Reads the readme's RTF into the HTML subset a rich text view renders
// (paragraphs, alignment, bold, italic, underline, strike, size, colours),
// and into plain text. Plain C++: the window only hands the result on.
#pragma once

#include <string>
#include <string_view>

namespace xan {

// UTF-8 HTML fragment: one <p> per paragraph, one <span style> per run of
// text whose formatting differs from the view's default. Never throws on bad
// input: whatever cannot be read is left out, and bytes that do not start
// with "{\rtf" are shown as Windows-1252 plain text, one paragraph per line.
std::string RtfToRichTextHtml(std::string_view rtf_bytes);

// The same text without formatting, UTF-8: each paragraph ends with '\n', a
// line break is '\n', a tab '\t'.
std::string RtfToPlainText(std::string_view rtf_bytes);

}  // namespace xan

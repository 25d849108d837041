// A readable listing of a binary object stream, for looking into archives'
// tables of contents and saved files without the classes that wrote them:
// the header words, the class and property tables, then one line per tag
// with its payload, nested records and lists indented. It decodes the
// stream on its own, field by field, and refuses a malformed stream with
// the same ECorruptData the reader raises. Records of fixed-layout classes
// carry no tags: they are listed when this process knows their class
// (registered by name, or numbered for the network variant), and cannot be
// listed otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xan {

// The listing, one line per entry (Windows-1252 text).
std::vector<std::string> DumpQVLBin(std::span<const uint8_t> bytes, bool network);

}  // namespace xan

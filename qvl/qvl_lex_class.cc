// QVL token display names.
#include "qvl/qvl_lex_class.h"

namespace xan {
namespace {

// Codes 76 to 109, in order.
constexpr const char* kKeywordNames[] = {"HEADER",
                                         "end",
                                         "DATE",
                                         "AUTEURS",
                                         "COMMENTAIRE",
                                         "VERSION",
                                         "NAMESPACE",
                                         "PUBLIC",
                                         "PRIVATE",
                                         "OBJECT",
                                         "VECTOR",
                                         "CONST",
                                         "prototype",
                                         "TRUE",
                                         "FALSE",
                                         "STRINGLIST",
                                         "VERTEX",
                                         "RGB",
                                         "RGBA",
                                         "D3DRGB",
                                         "D3DRGBA",
                                         "INTEGERLIST",
                                         "SINGLELIST",
                                         "MATRIX_3x3",
                                         "MATRIX_4x4",
                                         "BYTEPACKET",
                                         "FATHERLINK",
                                         "template",
                                         "tripleint",
                                         "map",
                                         "GroupPrototype",
                                         "inherited",
                                         "GROUPE_SEMANTIQUE",
                                         "nil"};
// Code 76 maps to index 0 ("HEADER"); the 34 names cover codes 76 to 109.
constexpr int32_t kFirstKeyword = 76;

}  // namespace

XAN_IMPLEMENT_CLASS(TQVLLexClass)

const char* QVLTokenDisplayName(int32_t token) {
  // Fixed codes for literals, punctuation, operators, end and error. Any other code falls to the
  // keyword range check below.
  switch (token) {
    case -2: return "%error";
    case -1: return "eof";
    case 52: return "Float";
    case 53: return "IntegerHexa";
    case 54: return "IntegerDec";
    case 55: return "Name";
    case 56: return "[";
    case 57: return "]";
    case 58: return ",";
    case 59: return "=";
    case 60: return ":";
    case 63: return "STRINGSTART";
    case 65: return "(";
    case 66: return ")";
    case 67: return "+";
    case 68: return "-";
    case 69: return "*";
    case 70: return "%";
    case 71: return "**";
    case 72: return "or";
    case 73: return "and";
    case 74: return "not";
    case 75: return "/";
    case 115: return "STRINGPART";
    case 116: return "Hyphen";
    case 117: return "STRINGEND";
    case 118: return "APOS";
    default: break;
  }
  // Token 85 gives index 9, "OBJECT". Codes such as 61 give a negative index and codes such as 110
  // pass the end, so both yield null.
  const int32_t keyword = token - kFirstKeyword;
  if (keyword >= 0 && keyword < static_cast<int32_t>(std::size(kKeywordNames))) return kKeywordNames[keyword];
  return nullptr;
}

std::string TQVLLexClass::TokenName(int32_t token) const {
  const char* name = QVLTokenDisplayName(token);
  // A code without a display name gets the fixed fallback text instead of null.
  return name != nullptr ? name : "Token Not Found";
}

}  // namespace xan

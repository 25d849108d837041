// The model as JSON.
#include "qvl/qvl_json_dump.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "persistence/xanb_values.h"
#include "platform/text_encoding.h"
#include "qvl/mem_qvl.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_text_writer.h"

namespace xan {
namespace {

// Builds JSON text in one string. `first_` holds one flag per open bracket, and the flag stays
// true until that level gets its first element. Callers must pair each Open with a Close, and call
// Next or Key before every element so that commas land between elements and never before the
// first.
class TJsonWriter {
 public:
  // Moves the buffer out, so call it once, after the outermost Close.
  std::string Take() { return std::move(out_); }

  void Raw(std::string_view text) { out_.append(text); }
  // A Windows-1252 text as a JSON string in UTF-8.
  void String(std::string_view text) {
    out_ += '"';
    // Conversion to UTF-8 happens before escaping. Bytes of multi-byte sequences are 0x80 or above
    // as unsigned, so they reach the plain-copy branch unchanged.
    for (const char c : Cp1252ToUtf8(text)) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += kHex[byte >> 4];
            out_ += kHex[byte & 15];
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
  }
  void Number(long double value) {
    // The value is narrowed to double first. NaN and infinities have no JSON literal and are
    // written as null.
    const auto as_double = static_cast<double>(value);
    if (!std::isfinite(as_double)) {
      out_ += "null";
      return;
    }
    char text[64];
    // std::to_chars with no format gives the shortest text that reads back to the same double, for
    // example 0.1 rather than 0.10000000000000001. 64 bytes hold any such form.
    const auto result = std::to_chars(text, text + sizeof text, as_double);
    out_.append(text, result.ptr);
  }
  void Integer(int64_t value) { out_ += std::to_string(value); }
  void Boolean(bool value) { out_ += value ? "true" : "false"; }

  // Separators: Key writes a comma when the object already has a member.
  void Open(char bracket) {
    out_ += bracket;
    // A new level starts with no member, so its first Next writes no comma.
    first_.push_back(true);
  }
  void Close(char bracket) {
    out_ += bracket;
    // Precondition: a matching Open, or the flag stack is popped empty.
    first_.pop_back();
  }
  void Next() {
    // Three calls on one level give "a,b,c": the first only clears the flag.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
  void Key(std::string_view key) {
    // Next comes before the key, so a member's value follows the colon directly and needs no Next
    // of its own.
    Next();
    String(key);
    out_ += ':';
  }

 private:
  std::string out_;
  // One flag per open array or object, innermost last.
  std::vector<bool> first_;
};

// Declared ahead because the writers are mutually recursive: WriteValue reaches WriteModelValue,
// then WriteDeclaration, then WriteMembers, and back to WriteValue.
void WriteValue(TJsonWriter& json, const TSuperXanObject* value);
void WriteDeclaration(TJsonWriter& json, const TSuperXanObject& declaration);

// The value's QVL text form, produced by the model object's own text writer.
std::string TextOf(const TMemQVLBase& object) {
  TQVLTextWriter writer;
  object.WriteText(writer);
  return writer.Take();
}

template <class TNumber>
void NumberArray(TJsonWriter& json, const TNumber* values, size_t count) {
  json.Open('[');
  for (size_t i = 0; i < count; ++i) {
    json.Next();
    // Floating types go through Number, so non-finite items become null. Integral types, including
    // the uint8_t bytes of a packet, are widened to int64_t, so bytes print as numbers rather than
    // characters.
    if constexpr (std::is_floating_point_v<TNumber>) {
      json.Number(values[i]);
    } else {
      json.Integer(values[i]);
    }
  }
  json.Close(']');
}

// RGBA is tested before RGB and the no-alpha D3D colour before the D3D colour. A value that
// answers to both tests therefore gets the more specific name.
const char* TypeOf(const TXANBBase& value) {
  if (value.Is<TXANBInteger>()) return "integer";
  if (value.Is<TXANBInt64>()) return "int64";
  if (value.Is<TXANBExtended>()) return "extended";
  if (value.Is<TXANBBoolean>()) return "boolean";
  if (value.Is<TXANBString>()) return "string";
  if (value.Is<TXANBDate>()) return "date";
  if (value.Is<TXANBVector>()) return "vector";
  if (value.Is<TXANBVertex>()) return "vertex";
  if (value.Is<TXANBRGBA>()) return "rgba";
  if (value.Is<TXANBRGB>()) return "rgb";
  if (value.Is<TXAND3DColorNoAlpha>()) return "d3drgb";
  if (value.Is<TXAND3DColor>()) return "d3drgba";
  if (value.Is<TXANBTripleInteger>()) return "tripleint";
  if (value.Is<TXANBMatrix4x4>()) return "matrix4x4";
  if (value.Is<TXANBBytePacket>()) return "bytepacket";
  // Any typed value not matched above is typed "value"; WriteTypedValue then writes null as its
  // content.
  return "value";
}

void WriteTypedValue(TJsonWriter& json, const TXANBBase& value) {
  // Every typed value has the shape {"type", "text", "value"}; "text" is the value's own TextForm.
  json.Open('{');
  json.Key("type");
  json.String(TypeOf(value));
  json.Key("text");
  json.String(value.TextForm());
  json.Key("value");
  if (value.Is<TXANBInteger>()) {
    json.Integer(value.AsInteger());
  } else if (value.Is<TXANBInt64>()) {
    json.Integer(static_cast<const TXANBInt64&>(value).Value());
  } else if (value.Is<TXANBExtended>()) {
    json.Number(value.AsFloat());
  } else if (value.Is<TXANBBoolean>()) {
    json.Boolean(value.AsBoolean());
  } else if (value.Is<TXANBString>()) {
    json.String(static_cast<const TXANBString&>(value).Value());
  } else if (value.Is<TXANBDate>()) {
    // A date's content is its stored number. The readable form is the "text" member.
    json.Number(static_cast<const TXANBDate&>(value).Value());
  } else if (value.Is<TXANBVector>()) {
    const TXanorVector vector = static_cast<const TXANBVector&>(value).Payload();
    const float values[3] = {vector.x, vector.y, vector.z};
    NumberArray(json, values, 3);
  } else if (value.Is<TXANBVertex>()) {
    const auto& payload = static_cast<const TXANBVertex&>(value).Payload();
    NumberArray(json, payload.data(), payload.size());
  } else if (value.Is<TXANBRGB>()) {
    const TXanorColor& colour = static_cast<const TXANBRGB&>(value).Payload();
    // One branch serves both colour kinds: an RGBA value writes four components starting at r, a
    // plain RGB value three.
    NumberArray(json, &colour.r, value.Is<TXANBRGBA>() ? 4 : 3);
  } else if (value.Is<TXAND3DColor>()) {
    // Both D3D colour flavours reach this branch and are written as one packed integer.
    json.Integer(static_cast<const TXAND3DColor&>(value).Payload());
  } else if (value.Is<TXANBTripleInteger>()) {
    const TXanorTripleInteger& triple = static_cast<const TXANBTripleInteger&>(value).Payload();
    const int32_t values[3] = {triple.a, triple.b, triple.c};
    NumberArray(json, values, 3);
  } else if (value.Is<TXANBMatrix4x4>()) {
    // The 4x4 matrix writes its 16 cells as one flat array.
    NumberArray(json, static_cast<const TXANBMatrix4x4&>(value).Payload().cells.data(), 16);
  } else if (value.Is<TXANBBytePacket>()) {
    const std::vector<uint8_t>& bytes = static_cast<const TXANBBytePacket&>(value).Payload().bytes;
    NumberArray(json, bytes.data(), bytes.size());
  } else {
    // Typed values without a case above get null content; "type" and "text" are still written.
    json.Raw("null");
  }
  json.Close('}');
}

void WriteItems(TJsonWriter& json, const TNewList& items) {
  json.Open('[');
  // Each item goes through WriteValue, so a null item becomes null in the array.
  for (const TSuperXanObject* item : items) {
    json.Next();
    WriteValue(json, item);
  }
  json.Close(']');
}

void WriteModelValue(TJsonWriter& json, const TMemQVLBase& value) {
  // A model object given as a value is written as its declaration, with "kind" and no "type".
  if (value.Is<TMemQVLObject>()) {
    WriteDeclaration(json, value);
    return;
  }
  json.Open('{');
  json.Key("type");
  if (value.Is<TMemQVLName>()) {
    // For a name, "text" and "value" both carry the name itself.
    json.String("name");
    json.Key("text");
    json.String(static_cast<const TMemQVLName&>(value).Name());
    json.Key("value");
    json.String(static_cast<const TMemQVLName&>(value).Name());
  } else if (value.Is<TMemQVLNil>()) {
    // Nil has "type" and "text" only, with no "value" member.
    json.String("nil");
    json.Key("text");
    json.String("NIL");
  } else if (value.Is<TMemQVLBinaryOperation>()) {
    const auto& operation = static_cast<const TMemQVLBinaryOperation&>(value);
    json.String("binop");
    json.Key("text");
    // "text" holds the whole operation as QVL; "left" and "right" then repeat its operands as
    // nested values.
    json.String(TextOf(operation));
    json.Key("op");
    json.String(TMemQVLBinaryOperation::Sign(operation.OperationKind()));
    json.Key("left");
    WriteValue(json, operation.Op1());
    json.Key("right");
    WriteValue(json, operation.Op2());
  } else if (value.Is<TMemAnyList>()) {
    json.String("list");
    json.Key("items");
    WriteItems(json, static_cast<const TMemAnyList&>(value).AnyList());
  } else if (value.Is<TMemDoubletList>()) {
    json.String("map");
    json.Key("pairs");
    json.Open('[');
    for (const TSuperXanObject* item : static_cast<const TMemDoubletList&>(value).DoubletList()) {
      json.Next();
      json.Open('[');
      // An item that is not a doublet, or is null, still takes a slot and writes [null,null], so
      // the pair count equals the list's item count.
      const auto* pair =
          item != nullptr && item->Is<TMemQVLDoublet>() ? static_cast<const TMemQVLDoublet*>(item) : nullptr;
      json.Next();
      WriteValue(json, pair != nullptr ? pair->Value1() : nullptr);
      json.Next();
      WriteValue(json, pair != nullptr ? pair->Value2() : nullptr);
      json.Close(']');
    }
    json.Close(']');
  } else if (value.Is<TMemStringList>()) {
    json.String("stringlist");
    json.Key("items");
    json.Open('[');
    for (const TStringListEntry& entry : static_cast<const TMemStringList&>(value).StringList()) {
      json.Next();
      // Only the strings are written; any object attached to an entry is left out.
      json.String(entry.string);
    }
    json.Close(']');
  } else if (value.Is<TMemIntegerList>()) {
    json.String("integerlist");
    json.Key("items");
    const auto values = static_cast<const TMemIntegerList&>(value).IntegerList().Values();
    NumberArray(json, values.data(), values.size());
  } else if (value.Is<TMemSingleList>()) {
    json.String("singlelist");
    json.Key("items");
    const auto values = static_cast<const TMemSingleList&>(value).SingleList().Values();
    NumberArray(json, values.data(), values.size());
  } else {
    // Any other model class has its class name as "type" and no content.
    json.String(value.ClassName());
  }
  json.Close('}');
}

void WriteValue(TJsonWriter& json, const TSuperXanObject* value) {
  // Null, and objects that are neither typed values nor model values, are written as null.
  if (value == nullptr) {
    json.Raw("null");
  } else if (value->Is<TXANBBase>()) {
    WriteTypedValue(json, static_cast<const TXANBBase&>(*value));
  } else if (value->Is<TMemQVLBase>()) {
    WriteModelValue(json, static_cast<const TMemQVLBase&>(*value));
  } else {
    json.Raw("null");
  }
}

void WriteMembers(TJsonWriter& json, const TNewList& members) {
  json.Key("members");
  json.Open('[');
  for (const TSuperXanObject* member : members) {
    // Null members are dropped altogether instead of written as null.
    if (member == nullptr) continue;
    json.Next();
    // The father-link test comes before the plain element test. A father link is therefore written
    // as a flag with no value, even though it is also cast as an element.
    if (member->Is<TMemQVLElementFatherLink>()) {
      json.Open('{');
      json.Key("name");
      json.String(static_cast<const TMemQVLElement*>(member)->Name());
      json.Key("fatherlink");
      json.Boolean(true);
      json.Close('}');
    } else if (member->Is<TMemQVLElement>()) {
      const auto* element = static_cast<const TMemQVLElement*>(member);
      json.Open('{');
      json.Key("name");
      json.String(element->Name());
      json.Key("value");
      WriteValue(json, element->Value());
      json.Close('}');
    } else {
      // A member that is not an element is written as a nested declaration.
      WriteDeclaration(json, *member);
    }
  }
  json.Close(']');
}

const char* KindOf(const TSuperXanObject& declaration) {
  // Tests run from the specific forms to the general ones, so a declaration that answers to
  // several gets the first matching kind.
  if (declaration.Is<TMemQVLTemplateWithPrototype>()) return "template-with-prototype";
  if (declaration.Is<TMemQVLTemplateWithTemplate>()) return "template-with-template";
  if (declaration.Is<TMemQVLTemplate>()) return "template";
  if (declaration.Is<TMemQVLObjectWithTemplate>()) return "object-with-template";
  if (declaration.Is<TMemQVLObjectWithPrototype>()) return "object-with-prototype";
  if (declaration.Is<TMemQVLInheritedObject>()) return "inherited";
  if (declaration.Is<TMemQVLObject>()) return "object";
  if (declaration.Is<TMemQVLGroupPrototype>()) return "group-prototype";
  if (declaration.Is<TMemQVLHeaderContent>()) return "header";
  if (declaration.Is<TMemQVLNamespace>()) return "namespace";
  return "unknown";
}

void WriteParameters(TJsonWriter& json, const TNewStringList& names) {
  json.Key("parameters");
  json.Open('[');
  for (const TStringListEntry& entry : names) {
    json.Next();
    json.Open('{');
    json.Key("name");
    json.String(entry.string);
    json.Key("default");
    // The default is the entry's object, written as null when the parameter has none.
    WriteValue(json, entry.object);
    json.Close('}');
  }
  json.Close(']');
}

void WriteDeclaration(TJsonWriter& json, const TSuperXanObject& declaration) {
  json.Open('{');
  json.Key("kind");
  json.String(KindOf(declaration));
  if (declaration.Is<TMemQVLObject>()) {
    const auto& object = static_cast<const TMemQVLObject&>(declaration);
    // Inherited objects carry neither a name nor a class.
    if (!declaration.Is<TMemQVLInheritedObject>()) {
      json.Key("name");
      json.String(object.Name());
    }
    // Only one of "template", "prototype" and "class" is written. "class" appears only for plain
    // objects and templates, whose class is named directly.
    if (declaration.Is<TMemQVLObjectWithTemplate>()) {
      json.Key("template");
      json.String(static_cast<const TMemQVLObjectWithTemplate&>(object).NameOfTemplate());
    } else if (declaration.Is<TMemQVLObjectWithPrototype>()) {
      json.Key("prototype");
      json.String(static_cast<const TMemQVLObjectWithPrototype&>(object).NameOfPrototype());
    } else if (declaration.Is<TMemQVLTemplateWithPrototype>()) {
      json.Key("prototype");
      json.String(static_cast<const TMemQVLTemplateWithPrototype&>(object).NameOfPrototype());
    } else if (declaration.Is<TMemQVLTemplateWithTemplate>()) {
      json.Key("template");
      json.String(static_cast<const TMemQVLTemplateWithTemplate&>(object).NameOfTemplate());
    } else if (!declaration.Is<TMemQVLInheritedObject>()) {
      json.Key("class");
      json.String(object.GetNameOfClass());
    }
    // Parameters are written for any declaration that answers to TMemQVLTemplate.
    if (declaration.Is<TMemQVLTemplate>()) {
      WriteParameters(json, static_cast<const TMemQVLTemplate&>(object).NameListWithOptValue());
    }
    // Without content the "members" key is left out, rather than written as an empty array.
    if (object.ObjectContent() != nullptr) WriteMembers(json, object.ObjectContent()->ElementList());
  } else if (declaration.Is<TMemQVLGroupPrototype>()) {
    const auto& prototype = static_cast<const TMemQVLGroupPrototype&>(declaration);
    WriteParameters(json, prototype.ParameterNames());
    if (prototype.Content() != nullptr) WriteMembers(json, prototype.Content()->Declarations());
  } else if (declaration.Is<TMemQVLHeaderContent>()) {
    const auto& header = static_cast<const TMemQVLHeaderContent&>(declaration);
    json.Key("date");
    // The header date goes through TXANBDate for its text form; the version is written as a
    // number.
    json.String(TXANBDate(header.date).TextForm());
    json.Key("version");
    json.Number(header.version);
    json.Key("comment");
    json.String(header.comment);
    json.Key("authors");
    json.Open('[');
    for (const TStringListEntry& entry : header.Authors()) {
      json.Next();
      json.String(entry.string);
    }
    json.Close(']');
  } else if (declaration.Is<TMemQVLNamespace>()) {
    const auto& name_space = static_cast<const TMemQVLNamespace&>(declaration);
    json.Key("name");
    json.String(name_space.name);
    json.Key("visibility");
    // Any kind other than kPrivate is reported as "public".
    json.String(name_space.kind == TMemQVLNamespace::kPrivate ? "private" : "public");
  }
  json.Close('}');
}

}  // namespace

std::string DumpModelJson(const TMemQVL& parsed, const std::vector<const TGroupeSemantique*>& groups,
                          const std::vector<std::string>& messages) {
  TJsonWriter json;
  json.Open('{');
  json.Key("declarations");
  json.Open('[');
  // Declarations are written in parse order; null entries are skipped.
  for (const TSuperXanObject* declaration : parsed.Declarations()) {
    if (declaration == nullptr) continue;
    json.Next();
    WriteDeclaration(json, *declaration);
  }
  json.Close(']');
  json.Key("semantic-groups");
  json.Open('[');
  // Each group entry is dereferenced, so the vector must hold no null pointer.
  for (const TGroupeSemantique* entry : groups) {
    json.Next();
    json.Open('{');
    json.Key("name");
    json.String(entry->GSName());
    json.Key("value");
    WriteValue(json, entry->Data());
    json.Close('}');
  }
  json.Close(']');
  json.Key("messages");
  json.Open('[');
  for (const std::string& message : messages) {
    json.Next();
    json.String(message);
  }
  json.Close(']');
  json.Close('}');
  return json.Take();
}

std::string DumpValueJson(const TSuperXanObject* value) {
  TJsonWriter json;
  // The value is written inside a one-element array, and the outer brackets are then cut off. A
  // null value gives "[null]" and then "null".
  json.Open('[');
  WriteValue(json, value);
  json.Close(']');
  std::string text = json.Take();
  return text.substr(1, text.size() - 2);
}

}  // namespace xan

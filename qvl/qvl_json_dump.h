// A parse result as one JSON document, for tools and tests:
//
//   {"declarations": [...], "semantic-groups": [...], "messages": [...]}
//
// A declaration has "kind" (object, object-with-template,
// object-with-prototype, inherited, template, template-with-prototype,
// template-with-template, group-prototype, header, namespace) and, as they
// apply, "name", "class", "template", "prototype", "parameters" (an array
// of {"name", "default"}), "members". A member is {"name", "value"},
// {"name", "fatherlink": true}, or a nested declaration. A value has
// "type" (integer, int64, extended, boolean, string, date, vector, vertex,
// rgb, rgba, d3drgb, d3drgba, tripleint, matrix4x4, bytepacket,
// stringlist, integerlist, singlelist, list, map, name, nil, binop),
// "text" (its QVL text form, where it has one) and its content: "value"
// for scalars and names, "items" for lists, "pairs" for maps, "op",
// "left" and "right" for binary operations; an object given as a value is
// its declaration; a member without a value has null. A semantic-group
// entry is {"name": FULL-NAME, "value": ...}; messages are the texts of the
// message boxes in order. Texts are converted to UTF-8.
#pragma once

#include <string>
#include <vector>

namespace xan {

class TMemQVL;
class TGroupeSemantique;
class TSuperXanObject;

std::string DumpModelJson(const TMemQVL& parsed, const std::vector<const TGroupeSemantique*>& groups,
                          const std::vector<std::string>& messages);

// One value as JSON (null for none).
std::string DumpValueJson(const TSuperXanObject* value);

}  // namespace xan

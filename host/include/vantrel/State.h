// Element state in diagram files: a compact typed JSON form of a message
// that round-trips every field type exactly.
//
//   bare integer        int32          true / false     bool
//   string              string         [v, v, ...]      several values
//   {"int8": 4}  {"uint8": ..}  {"int16": ..}  {"uint16": ..}  {"uint32": ..}
//   {"int64": ..}  {"uint64": ..}  {"float": 1.5}  {"double": ..}
//   {"rect": [l, t, r, b]}  {"point": [x, y]}  {"ref": "/path"}
//   {"message": {"what": "CODE", "fields": {...}}}
//   {"data": "hex bytes", "type": "CODE"}    raw typed data
// A tag's value may be an array for several values of that type. Floats
// and doubles may be "inf", "-inf" or "nan"; a code that is not four
// printable characters is written as its number. Strings that are not
// UTF-8 text, and references whose directory is unknown, are kept in the
// raw form, so that nothing changes on the way through a file.
#pragma once

#include <Message.h>

#include <nlohmann/json.hpp>

#include <string>

namespace vantrel {

using Json = nlohmann::ordered_json;

// Throws UserError (naming the key) for what JSON cannot carry exactly.
Json MessageToJson(const BMessage& message, int depth = 0);
// Fills the message from its JSON form; throws UserError naming the key.
void JsonToMessage(const Json& json, BMessage* message, const std::string& where);

// One value of a field as its JSON form writes it, without the type tag
// (1.5 for a float, [l, t, r, b] for a rect).
Json StateValue(const BMessage& message, const char* name, type_code type, int32 index);

// The name of a field type in the JSON form ("int32", "bool", "string",
// "float", "rect", ...; "data" for raw data), and back (0 when unknown).
std::string StateTypeName(type_code type);
type_code StateTypeCode(const std::string& name);

}  // namespace vantrel

// Decoding JSON documents into fixed records the way Go's encoding/json fills
// a struct: members found by name regardless of case, null leaving a field
// as it is, and Go's error texts for syntax and type mismatches.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace fw::gojson {

using Json = nlohmann::ordered_json;

// Parses text; throws fw::Error "unexpected end of JSON input" or
// "invalid character 'x' <where> at offset N" (where names the document).
Json Parse(const std::string& text, std::string_view where = {});

// Go's name of a JSON value's kind: string, number, bool, array, object, null.
const char* Kind(const Json& v);

// The member value for a field, the last matching key winning (an exact
// match beats a case-folded one); null when absent.
const Json* Member(const Json& obj, std::string_view name);

// Fills dst from a text member; a member of another kind throws
// "json: cannot unmarshal <kind> into <field> of type string".
void StringField(const Json& obj, std::string_view name, const std::string& field,
                 std::string& dst);

}  // namespace fw::gojson

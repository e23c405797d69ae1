// Decoding JSON documents into fixed records the way Go's encoding/json fills
// a struct: members found by name regardless of case, null leaving a field
// as it is, and Go's error texts for syntax and type mismatches.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::gojson {

using Json = nlohmann::ordered_json;

// Deeper nesting is refused: every walker of a parsed tree recurses, and a
// thousand levels is far beyond any real document while far within the
// stack (a sanitizer build included).
inline constexpr int kMaxDepth = 1000;

// What a document from outside holds that a parsed tree must not: nesting
// deeper than kMaxDepth ("exceeded max depth") or a number beyond the double
// range ("json: cannot unmarshal number 1e400 into Go value of type
// float64"). Nothing for a document without either, malformed or not (the
// parse itself reports syntax). Check before parsing such text.
std::optional<base::Error> Refusal(std::string_view text);

// Parses text after the Refusal check; throws base::Error "unexpected end of JSON input" or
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

}  // namespace base::gojson

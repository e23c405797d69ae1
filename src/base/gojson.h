// JSON the way Go's encoding/json reads and writes it. Reading fills fixed
// records the way it fills a struct: members found by name regardless of
// case, null leaving a field as it is, and Go's error texts for syntax and
// type mismatches. Writing is compact, in Go's forms of strings and numbers.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Writes one compact JSON value (no white space), in the forms Go's
// encoding/json writes: strings with <, > and & as \u003c, \u003e and
// \u0026, U+2028/U+2029 escaped, invalid UTF-8 as \ufffd; floats as the
// shortest text that reads back, with an exponent only below 1e-6 or from
// 1e21 on ("-10", "0.05", "1e-7", "1e+21"). Members come out in the order
// written; commas go in by themselves.
class Writer {
 public:
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  // The name of the next member; its value follows.
  Writer& Key(std::string_view name);
  Writer& String(std::string_view s);
  // NaN and infinities throw base::Error ("json: unsupported value: NaN").
  Writer& Float(double v);
  Writer& Int(int64_t v);
  Writer& Uint(uint64_t v);
  Writer& Bool(bool v);
  Writer& Null();
  // A parsed tree (nlohmann::json or ordered_json), its members in the
  // tree's own order: byte order for nlohmann::json, as Go writes a map.
  template <typename Tree>
  Writer& Value(const Tree& v);

  const std::string& Text() const { return out_; }

 private:
  void Next();  // the comma before a value that follows another
  Writer& Open(char bracket);
  Writer& Close(char bracket);
  std::string out_;
  std::vector<bool> filled_;  // per open container: whether a value is in it
  bool after_key_ = false;
};

template <typename Tree>
Writer& Writer::Value(const Tree& v) {
  switch (v.type()) {
    case Tree::value_t::null:
    case Tree::value_t::discarded:
      return Null();
    case Tree::value_t::boolean:
      return Bool(v.template get<bool>());
    case Tree::value_t::number_integer:
      return Int(v.template get<int64_t>());
    case Tree::value_t::number_unsigned:
      return Uint(v.template get<uint64_t>());
    case Tree::value_t::number_float:
      return Float(v.template get<double>());
    case Tree::value_t::string:
      return String(v.template get_ref<const std::string&>());
    case Tree::value_t::array:
      BeginArray();
      for (const auto& item : v) Value(item);
      return EndArray();
    case Tree::value_t::object:
      BeginObject();
      for (const auto& [k, item] : v.items()) Key(k).Value(item);
      return EndObject();
    case Tree::value_t::binary:
      break;
  }
  throw base::Error("json: unsupported type: binary");
}

}  // namespace base::gojson

#include "base/gojson.h"

#include <cctype>

#include "base/error.h"
#include "base/gofmt.h"

namespace base::gojson {

namespace {

bool SameKeyFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Walks a document without building it, stopping at the first thing a tree
// must not hold.
class Bounds : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<base::Error> refusal;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_object() override { return Leave(); }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string& token,
                   const nlohmann::detail::exception& ex) override {
    // 406: a number the double range cannot hold.
    if (ex.id == 406) {
      refusal = base::Error("json: cannot unmarshal number " + token +
                          " into Go value of type float64");
    }
    return false;
  }

 private:
  bool Enter() {
    if (++depth_ <= kMaxDepth) return true;
    refusal = base::Error("exceeded max depth");
    return false;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

std::optional<base::Error> Refusal(std::string_view text) {
  Bounds b;
  nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                            false);
  return b.refusal;
}

Json Parse(const std::string& text, std::string_view where) {
  if (auto e = Refusal(text)) throw *e;
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    if (e.byte == 0 || e.byte > text.size() ||
        text.find_first_not_of(" \t\r\n") == std::string::npos) {
      throw base::Error("unexpected end of JSON input");
    }
    size_t len = 0;
    char32_t c = DecodeRune(text, e.byte - 1, len);
    std::string place = where.empty() ? "" : std::string(where) + " ";
    throw base::Error("invalid character " + QuoteRune(c) + " " + place + "at offset " +
                    std::to_string(e.byte - 1));
  }
}

const char* Kind(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

const Json* Member(const Json& obj, std::string_view name) {
  const Json* exact = nullptr;
  const Json* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == name) {
      exact = &it.value();
    } else if (SameKeyFolded(it.key(), name)) {
      folded = &it.value();
    }
  }
  return exact ? exact : folded;
}

void StringField(const Json& obj, std::string_view name, const std::string& field,
                 std::string& dst) {
  const Json* v = Member(obj, name);
  if (!v || v->is_null()) return;
  if (!v->is_string()) {
    throw base::Error("json: cannot unmarshal " + std::string(Kind(*v)) + " into " + field +
                    " of type string");
  }
  dst = v->get<std::string>();
}

}  // namespace base::gojson

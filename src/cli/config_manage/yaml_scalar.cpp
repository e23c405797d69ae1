/*
 * Decides what an unquoted YAML scalar means: null, a boolean, a number or none of these. The word
 * checks compare exact spellings. Number drops underscores and then tries signed, unsigned and
 * floating-point forms in turn, so an integer stays exact as long as it fits 64 bits. An empty
 * optional means the text is not of that kind, and the caller goes on to the next.
 */
#include "cli/config_manage/yaml_scalar.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>

#include "base/strconv.h"

namespace cli::config_manage {

namespace {

using Json = nlohmann::json;

const std::regex& FloatSyntax() {
  static const std::regex re(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)");
  return re;
}

}  // namespace

bool IsNullWord(const std::string& s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> BoolWord(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

namespace {

std::optional<double> SpecialFloat(const std::string& s) {
  static const char* const inf[] = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
  static const char* const ninf[] = {"-.inf", "-.Inf", "-.INF"};
  static const char* const nan[] = {".nan", ".NaN", ".NAN"};
  for (const char* w : inf) {
    if (s == w) return HUGE_VAL;
  }
  for (const char* w : ninf) {
    if (s == w) return -HUGE_VAL;
  }
  for (const char* w : nan) {
    if (s == w) return std::nan("");
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> Number(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c != '_') plain += c;
  }
  // Reached for empty text and for text made of underscores alone.
  if (plain.empty()) return std::nullopt;
  std::string err;
  if (auto i = base::ParseInt(plain, 64, err)) return Json(*i);
  // Beyond int64: unsigned, then floating point.
  if (plain.find_first_not_of("0123456789+") == std::string::npos && plain[0] != '+') {
    // strtoull sets errno on overflow but does not clear it on success, so an old value must be
    // reset first.
    errno = 0;
    char* end = nullptr;
    unsigned long long u = std::strtoull(plain.c_str(), &end, 10);
    if (errno == 0 && *end == '\0') return Json(static_cast<uint64_t>(u));
  }
  if (std::regex_match(plain, FloatSyntax())) return Json(std::strtod(plain.c_str(), nullptr));
  // Takes the original text, so an underscore inside ".inf" is not ignored.
  if (auto f = SpecialFloat(text)) return Json(*f);
  return std::nullopt;
}

}  // namespace cli::config_manage

// A YAML document to compact JSON, the way Go decodes it into a map.
#include "cli/config_manage/convert.h"

#include <yaml-cpp/yaml.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/gojson.h"
#include "cli/config_manage/yaml_scalar.h"

namespace cli::config_manage {

namespace {

using Json = nlohmann::json;

constexpr const char* kYamlTagPrefix = "tag:yaml.org,2002:";
// Alias expansion can blow a small document up enormously (and an alias of
// its own enclosing node, without end): past this many nodes, or this many
// bytes of text beyond the document's own size, it is refused while being
// read, before the tree grows further. Nesting has the bound of JSON text,
// so that whatever is sent can be shown again.
constexpr size_t kMaxNodes = 1'000'000;
constexpr size_t kMaxExpansion = 64u << 20;
constexpr int kMaxDepth = base::gojson::kMaxDepth;

std::string TagName(const std::string& tag) {
  if (tag.rfind(kYamlTagPrefix, 0) == 0) return "!!" + tag.substr(std::strlen(kYamlTagPrefix));
  return tag;
}

std::string LineOf(const YAML::Node& n) { return std::to_string(n.Mark().line + 1); }

base::Error UnmarshalError(const std::string& line, const std::string& what) {
  return base::Error("yaml: unmarshal errors:\n  line " + line + ": " + what);
}

Json Scalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  const std::string tag = n.Tag();
  if (tag == "!" || tag == std::string(kYamlTagPrefix) + "str") return s;
  if (tag == std::string(kYamlTagPrefix) + "null") return nullptr;
  if (tag == std::string(kYamlTagPrefix) + "bool") {
    if (auto b = BoolWord(s)) return *b;
  } else if (tag == std::string(kYamlTagPrefix) + "int" ||
             tag == std::string(kYamlTagPrefix) + "float") {
    if (auto num = Number(s)) {
      if (tag.ends_with("float") && !num->is_number_float()) return num->get<double>();
      return *num;
    }
  } else {
    // Untagged, or a tag of no meaning here: resolve the plain text.
    if (tag == "?" && IsNullWord(s)) return nullptr;
    if (auto b = BoolWord(s)) return *b;
    if (auto num = Number(s)) return *num;
    return s;
  }
  throw UnmarshalError(LineOf(n), "cannot decode " + base::Quote(s) + " as " + TagName(tag));
}

// The tag a scalar resolves to, for messages.
std::string ResolvedTag(const YAML::Node& n) {
  Json v = Scalar(n);
  if (v.is_null()) return "!!null";
  if (v.is_boolean()) return "!!bool";
  if (v.is_number_float()) return "!!float";
  if (v.is_number()) return "!!int";
  return "!!str";
}

class YamlReader {
 public:
  explicit YamlReader(size_t input_size) : max_bytes_(input_size + kMaxExpansion) {}

  Json Read(const YAML::Node& n, int depth) {
    if (++nodes_ > kMaxNodes) throw Excessive();
    if (depth > kMaxDepth) throw base::Error("yaml: exceeded max depth of " + std::to_string(kMaxDepth));
    switch (n.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return nullptr;
      case YAML::NodeType::Scalar:
        Count(n.Scalar().size());
        return Scalar(n);
      case YAML::NodeType::Sequence: {
        Json arr = Json::array();
        for (const auto& item : n) arr.push_back(Read(item, depth + 1));
        return arr;
      }
      case YAML::NodeType::Map:
        return ReadMap(n, depth);
    }
    return nullptr;
  }

 private:
  Json ReadMap(const YAML::Node& n, int depth) {
    Json obj = Json::object();
    std::map<std::string, std::string> lines;  // key -> line it was defined on
    std::vector<Json> merges;
    for (const auto& kv : n) {
      const YAML::Node& k = kv.first;
      if (!k.IsScalar() && !k.IsNull()) {
        throw UnmarshalError(LineOf(k), "invalid map key: a mapping key must be a scalar");
      }
      std::string key = k.IsNull() ? "null" : k.Scalar();
      Count(key.size());
      if (k.IsScalar() && k.Tag() == "?" && key == "<<") {
        // Merge key: entries of the aliased mapping(s) the mapping lacks.
        Json m = Read(kv.second, depth + 1);
        if (m.is_object()) {
          merges.push_back(m);
        } else if (m.is_array()) {
          for (auto it = m.rbegin(); it != m.rend(); ++it) {
            if (!it->is_object()) {
              throw UnmarshalError(LineOf(kv.second), "map merge requires map or sequence of maps as the value");
            }
            merges.push_back(*it);
          }
        } else {
          throw UnmarshalError(LineOf(kv.second), "map merge requires map or sequence of maps as the value");
        }
        continue;
      }
      if (auto it = lines.find(key); it != lines.end()) {
        throw UnmarshalError(LineOf(k), "mapping key " + base::Quote(key) + " already defined at line " + it->second);
      }
      lines[key] = LineOf(k);
      obj[key] = Read(kv.second, depth + 1);
    }
    // Later merged mappings give way to earlier ones, and all to own keys.
    for (auto it = merges.rbegin(); it != merges.rend(); ++it) {
      for (const auto& [k, v] : it->items()) {
        if (!lines.count(k)) obj[k] = v;
      }
    }
    return obj;
  }

  static base::Error Excessive() { return base::Error("yaml: document contains excessive aliasing"); }

  void Count(size_t n) {
    bytes_ += n;
    if (bytes_ > max_bytes_) throw Excessive();
  }

  size_t nodes_ = 0;
  size_t bytes_ = 0;
  size_t max_bytes_;
};

}  // namespace

std::string yamlToJsonBytes(std::string_view yaml) {
  // What is sent must be the user's text: no byte silently replaced.
  if (auto problem = base::Utf8Problem(yaml)) throw base::Error("yaml: " + *problem);
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::Exception& e) {
    throw base::Error("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
  if (!root.IsNull() && root.IsDefined() && !root.IsMap()) {
    std::string what = root.IsSequence() ? "!!seq" : ResolvedTag(root) + " `" + root.Scalar() + "`";
    throw UnmarshalError(LineOf(root), "cannot unmarshal " + what + " into map[string]interface {}");
  }
  Json tree;
  try {
    tree = YamlReader(yaml.size()).Read(root, 0);
  } catch (const YAML::Exception& e) {
    throw base::Error("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
  // std::map orders keys bytewise, as Go sorts a map's keys.
  return base::gojson::Writer().Value(tree).Text();
}

}  // namespace cli::config_manage

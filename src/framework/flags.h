// Flag definitions, their parsed values, and the parser of a command line
// against a set of flags: long (--name value, --name=value) and one-letter
// (-n value, -nvalue, -n=value, -abc for booleans) forms, "--" to end flags.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fw {

enum class FlagType { kString, kBool, kInt, kInt32, kFloat32, kStringSlice };

struct Flag {
  std::string name;
  char shorthand = 0;
  FlagType type = FlagType::kString;
  std::string default_text;  // the default as the user would type it
  std::string usage;
  bool required = false;
  bool hidden = false;
  bool secret = false;  // its value is scrubbed from the process's arguments
  std::vector<std::string> values{};  // offered when completing its value
  std::string live{};  // when set, completion asks the running platform for this kind of value

  Flag& Required() {
    required = true;
    return *this;
  }
  Flag& Secret() {
    secret = true;
    return *this;
  }
  Flag& Values(std::vector<std::string> v) {
    values = std::move(v);
    return *this;
  }
  Flag& Live(std::string kind) {
    live = std::move(kind);
    return *this;
  }
  // The type word shown in help ("string", "int32", "strings", ...).
  std::string TypeWord() const;
  // The default as help shows it, or empty when it is the type's zero value.
  std::string DefaultDisplay() const;
  // "-s, --name" or "--name", as parse errors name the flag.
  std::string DisplayName() const;
};

// The flags one command registered, in registration order.
class FlagDefs {
 public:
  Flag& String(std::string name, char shorthand, std::string def, std::string usage);
  Flag& Bool(std::string name, char shorthand, std::string usage);
  Flag& Int(std::string name, char shorthand, int64_t def, std::string usage);
  Flag& Int32(std::string name, char shorthand, int32_t def, std::string usage);
  Flag& Float32(std::string name, char shorthand, std::string usage);
  Flag& StringSlice(std::string name, char shorthand, std::string usage);

  const std::vector<Flag>& all() const { return flags_; }
  const Flag* Find(const std::string& name) const;

 private:
  Flag& Add(Flag f);
  std::vector<Flag> flags_;
};

// One flag's value after parsing.
struct FlagValue {
  const Flag* flag = nullptr;
  bool changed = false;
  std::string str;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::vector<std::string> list;
};

// The effective flags of one command (its own, inherited persistent ones and
// help) with their values.
class FlagSet {
 public:
  void Add(const Flag* f);  // first definition of a name wins
  const Flag* Lookup(const std::string& name) const;
  const Flag* LookupShort(char c) const;
  const std::vector<const Flag*>& ordered() const { return order_; }

  // Parses args; returns the error text or nullopt. Positional words are
  // collected in positional().
  std::optional<std::string> Parse(const std::vector<std::string>& args);

  const FlagValue& Value(const std::string& name) const;
  const std::vector<std::string>& positional() const { return positional_; }

  // Whether "--name" / "-c" consume the next word as their value.
  bool LongTakesValue(const std::string& name) const;
  bool ShortTakesValue(char c) const;

 private:
  std::optional<std::string> Set(const Flag* f, const std::string& value);
  std::vector<const Flag*> order_;
  std::map<std::string, FlagValue> values_;
  std::map<char, const Flag*> shorts_;
  std::vector<std::string> positional_;
};

// Help lines for a list of flags, aligned the way all help screens are.
std::string FlagUsages(std::vector<const Flag*> flags);

}  // namespace fw

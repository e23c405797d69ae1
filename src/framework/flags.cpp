/*
 * Command-line flags go from definition to typed value to help text here. The typed FlagDefs
 * builders write each default as text and pass it to a common Add, which rejects clashes. A
 * FlagSet then takes pointers to those definitions, turns the default text into a starting value,
 * and Parse walks the words, finding each flag by name or letter and handing its text to Set for
 * conversion. The set keeps bare pointers, so the definitions must stay in place while it is in
 * use, and flags must be added before Parse can find them. FlagUsages works from the definitions
 * alone.
 */
#include "framework/flags.h"

#include <algorithm>
#include <stdexcept>

#include "base/gofmt.h"
#include "base/strconv.h"

namespace fw {

std::string Flag::TypeWord() const {
  switch (type) {
    case FlagType::kString: return "string";
    case FlagType::kBool: return "";
    case FlagType::kInt: return "int";
    case FlagType::kInt32: return "int32";
    case FlagType::kFloat32: return "float32";
    case FlagType::kStringSlice: return "strings";
  }
  return "";
}

std::string Flag::DefaultDisplay() const {
  switch (type) {
    case FlagType::kString:
      return default_text.empty() ? "" : base::Quote(default_text);
    case FlagType::kBool:
      return default_text == "true" ? "true" : "";
    case FlagType::kInt:
    case FlagType::kInt32:
    case FlagType::kFloat32:
      // The test is on the text, which matches what std::to_string writes for a zero default; a
      // default of 5 is shown as 5.
      return default_text == "0" ? "" : default_text;
    case FlagType::kStringSlice:
      return default_text == "[]" ? "" : default_text;
  }
  return "";
}

std::string Flag::DisplayName() const {
  if (shorthand) return std::string("-") + shorthand + ", --" + name;
  return "--" + name;
}

Flag& FlagDefs::Add(Flag f) {
  // Both checks run before the insert, so a rejected flag leaves the list unchanged; a zero
  // shorthand means none and never clashes.
  for (const auto& g : flags_) {
    if (g.name == f.name) throw std::logic_error("flag redefined: " + f.name);
    if (f.shorthand && g.shorthand == f.shorthand) {
      throw std::logic_error("shorthand redefined: " + f.name);
    }
  }
  flags_.push_back(std::move(f));
  // The reference lets callers chain Required() and the like, but a later Add may grow the vector
  // and invalidate it, along with pointers from Find.
  return flags_.back();
}

Flag& FlagDefs::String(std::string name, char shorthand, std::string def, std::string usage) {
  return Add({std::move(name), shorthand, FlagType::kString, std::move(def), std::move(usage)});
}
Flag& FlagDefs::Bool(std::string name, char shorthand, std::string usage) {
  return Add({std::move(name), shorthand, FlagType::kBool, "false", std::move(usage)});
}
Flag& FlagDefs::Int(std::string name, char shorthand, int64_t def, std::string usage) {
  return Add({std::move(name), shorthand, FlagType::kInt, std::to_string(def), std::move(usage)});
}
Flag& FlagDefs::Int32(std::string name, char shorthand, int32_t def, std::string usage) {
  return Add({std::move(name), shorthand, FlagType::kInt32, std::to_string(def), std::move(usage)});
}
Flag& FlagDefs::Float32(std::string name, char shorthand, std::string usage) {
  return Add({std::move(name), shorthand, FlagType::kFloat32, "0", std::move(usage)});
}
Flag& FlagDefs::StringSlice(std::string name, char shorthand, std::string usage) {
  return Add({std::move(name), shorthand, FlagType::kStringSlice, "[]", std::move(usage)});
}

const Flag* FlagDefs::Find(const std::string& name) const {
  for (const auto& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

void FlagSet::Add(const Flag* f) {
  if (values_.count(f->name)) return;
  order_.push_back(f);
  FlagValue v;
  v.flag = f;
  std::string ignored;
  switch (f->type) {
    case FlagType::kString: v.str = f->default_text; break;
    case FlagType::kBool: v.boolean = f->default_text == "true"; break;
    case FlagType::kInt:
    // stoll and stod throw on text without a leading number, so a numeric flag needs a numeric
    // default_text, as the builders give it.
    case FlagType::kInt32: v.integer = std::stoll(f->default_text); break;
    case FlagType::kFloat32: v.real = std::stod(f->default_text); break;
    case FlagType::kStringSlice: break;
  }
  values_.emplace(f->name, std::move(v));
  // A letter already taken stays with its first flag; the later flag can still be reached by its
  // long name.
  if (f->shorthand && !shorts_.count(f->shorthand)) shorts_[f->shorthand] = f;
}

const Flag* FlagSet::Lookup(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second.flag;
}

const Flag* FlagSet::LookupShort(char c) const {
  auto it = shorts_.find(c);
  return it == shorts_.end() ? nullptr : it->second;
}

const FlagValue& FlagSet::Value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) throw std::logic_error("no such flag: " + name);
  return it->second;
}

bool FlagSet::LongTakesValue(const std::string& name) const {
  const Flag* f = Lookup(name);
  return !f || f->type != FlagType::kBool;
}

bool FlagSet::ShortTakesValue(char c) const {
  const Flag* f = LookupShort(c);
  return !f || f->type != FlagType::kBool;
}

std::optional<std::string> FlagSet::Set(const Flag* f, const std::string& value) {
  FlagValue& v = values_.at(f->name);
  std::string err;
  switch (f->type) {
    case FlagType::kString:
      v.str = value;
      break;
    case FlagType::kBool: {
      auto b = base::ParseBool(value, err);
      if (!b) break;
      v.boolean = *b;
      break;
    }
    case FlagType::kInt:
    case FlagType::kInt32: {
      auto n = base::ParseInt(value, f->type == FlagType::kInt ? 64 : 32, err);
      if (!n) break;
      v.integer = *n;
      break;
    }
    case FlagType::kFloat32: {
      auto d = base::ParseFloat(value, 32, err);
      if (!d) break;
      v.real = *d;
      break;
    }
    case FlagType::kStringSlice: {
      std::vector<std::string> items;
      // An empty value, as in --x=, adds no items but still counts as a change.
      if (!value.empty()) {
        auto rec = base::ReadCSVRecord(value, err);
        if (!rec) break;
        items = std::move(*rec);
      }
      // The first use drops what the list held, later ones append: a,b and then c give a, b, c.
      if (!v.changed) v.list.clear();
      v.list.insert(v.list.end(), items.begin(), items.end());
      break;
    }
  }
  // A failed conversion only breaks out of the switch, so err decides here; returning before
  // changed is set leaves the earlier value in place.
  if (!err.empty()) {
    return "invalid argument " + base::Quote(value) + " for " + base::Quote(f->DisplayName()) +
           " flag: " + err;
  }
  v.changed = true;
  return std::nullopt;
}

std::optional<std::string> FlagSet::Parse(const std::vector<std::string>& argv) {
  positional_.clear();
  size_t i = 0;
  auto next = [&](std::string& out) {
    // The following word is taken whatever it looks like, so --name --other gives name the value
    // --other.
    if (i >= argv.size()) return false;
    out = argv[i++];
    return true;
  };
  while (i < argv.size()) {
    const std::string s = argv[i++];
    // A lone - and an empty word are positional too, and the size test keeps s[1] in range below.
    if (s.size() < 2 || s[0] != '-') {
      positional_.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags
        positional_.insert(positional_.end(), argv.begin() + i, argv.end());
        return std::nullopt;
      }
      std::string name = s.substr(2);
      if (name[0] == '-' || name[0] == '=') return "bad flag syntax: " + s;
      std::optional<std::string> inline_value;
      // Only the first = splits: a=b=c is name a with value b=c.
      auto eq = name.find('=');
      if (eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const Flag* f = Lookup(name);
      if (!f) return "unknown flag: --" + name;
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (f->type == FlagType::kBool) {
        // A boolean never takes the next word: after --all false, the word false is positional, so
        // a value has to be given as --all=false.
        value = "true";
      } else if (!next(value)) {
        return "flag needs an argument: " + s;
      }
      if (auto err = Set(f, value)) return err;
      continue;
    }
    std::string shorts = s.substr(1);
    // Each pass uses one letter. With v boolean and n an integer, -vn5 sets v to true, leaves n5,
    // then sets n to 5.
    while (!shorts.empty()) {
      char c = shorts[0];
      const Flag* f = LookupShort(c);
      if (!f) {
        return "unknown shorthand flag: " + base::QuoteRune(static_cast<unsigned char>(c)) + " in -" +
               shorts;
      }
      std::string value;
      std::string rest = shorts.substr(1);
      // -n=5 gives 5 here. -n= is too short for this case, so a non-boolean n takes = itself as
      // its value.
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
        rest.clear();
      } else if (f->type == FlagType::kBool) {
        value = "true";
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
        rest.clear();
      } else if (!next(value)) {
        return "flag needs an argument: " + base::QuoteRune(static_cast<unsigned char>(c)) + " in -" +
               shorts;
      }
      if (auto err = Set(f, value)) return err;
      shorts = rest;
    }
  }
  return std::nullopt;
}

std::string FlagUsages(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    // Without a shorthand, six spaces fill the place of the indent, letter and comma, so the long
    // names line up.
    std::string left = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name
                                    : "      --" + f->name;
    std::string type = f->TypeWord();
    if (!type.empty()) left += " " + type;
    maxlen = std::max(maxlen, left.size());
    std::string right = f->usage;
    std::string def = f->DefaultDisplay();
    if (!def.empty()) right += " (default " + def + ")";
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (auto& [left, right] : lines) {
    out += left;
    // maxlen is at least each left part's size, so the subtraction cannot wrap; the longest gets 3
    // spaces.
    out.append(maxlen - left.size() + 3, ' ');
    out += right;
    out += '\n';
  }
  return out;
}

}  // namespace fw

#include "packaging/manpage.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace packaging {

namespace {

std::string Bold(std::string_view s) { return "\\fB" + Roff(s) + "\\fR"; }

std::string FlagItem(const fw::Flag& f) {
  std::string item = f.shorthand ? Bold(std::string("-") + f.shorthand) + ", " : "";
  item += Bold("--" + f.name);
  if (std::string type = f.TypeWord(); !type.empty()) item += " \\fI" + type + "\\fR";
  return item;
}

std::string FlagText(const fw::Flag& f, bool inherited) {
  std::string text = f.usage;
  if (std::string def = f.DefaultDisplay(); !def.empty()) text += " (default " + def + ")";
  if (f.required) text += " (required)";
  if (inherited) text += " (also for every command under this one)";
  return Roff(text);
}

void Entry(const fw::Command& c, std::string& out) {
  out += ".SS \"" + Roff(c.Path()) + "\"\n" + Roff(c.short_desc()) + "\n";
  std::string long_desc = c.long_desc();
  while (!long_desc.empty() && (long_desc.back() == '\n' || long_desc.back() == ' ')) {
    long_desc.pop_back();
  }
  if (!long_desc.empty() && long_desc != c.short_desc()) {
    out += ".PP\n.nf\n" + Roff(long_desc) + "\n.fi\n";
  }
  std::vector<const fw::Flag*> flags;
  for (const fw::Flag* f : c.LocalFlagList()) {
    // Every command takes -h/--help; the page says so once.
    if (!f->hidden && f->name != "help") flags.push_back(f);
  }
  std::sort(flags.begin(), flags.end(),
            [](const fw::Flag* a, const fw::Flag* b) { return a->name < b->name; });
  for (const fw::Flag* f : flags) {
    bool inherited = c.HasAvailableChildren() && c.PersistentFlags().Find(f->name);
    out += ".TP\n" + FlagItem(*f) + "\n" + FlagText(*f, inherited) + "\n";
  }
}

}  // namespace

std::string Roff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string CommandReference(const fw::Command& root) {
  std::string out;
  std::function<void(const fw::Command&)> visit = [&](const fw::Command& c) {
    for (const fw::Command* k : c.Children()) {
      if (k->hidden()) continue;
      Entry(*k, out);
      visit(*k);
    }
  };
  visit(root);
  return out;
}

std::string ManPage(std::string page, const fw::Command& root, const std::string& version,
                    const std::string& date) {
  auto replace = [&page](const std::string& marker, const std::string& text) {
    size_t at = page.find(marker);
    if (at == std::string::npos) {
      std::string name = marker;
      std::erase(name, '\n');
      throw std::runtime_error("the template has no " + name);
    }
    page.replace(at, marker.size(), text);
  };
  replace("@VERSION@", Roff(version));
  replace("@DATE@", Roff(date));
  replace("\n@COMMANDS@\n", "\n" + CommandReference(root));
  return page;
}

}  // namespace packaging

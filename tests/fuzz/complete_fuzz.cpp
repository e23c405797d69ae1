// Completion of any words typed: never fails, always ends with the
// directive, and offers from a live source only lines that source gave.
// Input: the words, separated by NUL, then (after a 0x01 byte) the source's
// candidate lines.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/command.h"

namespace {

fw::Command& Root() {
  static fw::Command* root = [] {
    auto* r = new fw::Command("app", "app");
    fw::Command& grp = r->Sub("grp", "a group");
    grp.PersistentFlags().String("id", 'i', "", "Select id").Required().Live("ids");
    grp.PersistentFlags().String("tunnel", 't', "", "Select tunnel").Live("tunnels");
    grp.PersistentFlags().Bool("yes", 'y', "say yes");
    grp.Sub("leaf", "a leaf").Run([](fw::Invocation&) {});
    fw::Command& other = r->Sub("other", "other");
    other.Flags().String("kind", 'k', "", "a kind").Values({"a", "b"});
    other.Run([](fw::Invocation&) {});
    fw::AddStandardCommands(*r);
    return r;
  }();
  return *root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t split = in.find('\x01');
  std::string typed = in.substr(0, split);
  std::string lines = split == std::string::npos ? "" : in.substr(split + 1);
  std::vector<std::string> words;
  size_t pos = 0;
  while (true) {
    size_t nul = typed.find('\0', pos);
    words.push_back(typed.substr(pos, nul == std::string::npos ? std::string::npos : nul - pos));
    if (nul == std::string::npos) break;
    pos = nul + 1;
  }
  fw::LiveSource live = [&lines](const fw::LiveQuery&, const fw::IO&) { return lines; };
  std::string out = fw::CompleteWords(Root(), words, live);
  if (out.size() < 3 || out.back() != '\n') __builtin_trap();
  size_t last = out.rfind('\n', out.size() - 2);
  std::string directive = out.substr(last == std::string::npos ? 0 : last + 1);
  if (directive != ":0\n" && directive != ":4\n") __builtin_trap();
  // Every offered line of a live flag is one of the source's lines.
  std::set<std::string> given;
  for (size_t p = 0; p < lines.size();) {
    size_t nl = lines.find('\n', p);
    given.insert(lines.substr(p, nl == std::string::npos ? std::string::npos : nl - p));
    if (nl == std::string::npos) break;
    p = nl + 1;
  }
  bool live_flag = words.size() >= 2;
  if (live_flag) {
    const std::string& flag = words[words.size() - 2];
    live_flag = flag == "-i" || flag == "--id" || flag == "-t" || flag == "--tunnel";
  }
  if (live_flag && last != std::string::npos) {
    for (size_t p = 0; p <= last;) {
      size_t nl = out.find('\n', p);
      std::string line = out.substr(p, nl - p);
      // A line offered under a live flag that the source never gave would be
      // text of our own; subcommands or flag names cannot appear here.
      if (!given.count(line) && words[0] == "grp") __builtin_trap();
      p = nl + 1;
    }
  }
  return 0;
}

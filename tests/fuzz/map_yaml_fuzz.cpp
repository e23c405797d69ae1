// A map.yaml of any bytes, in a map folder of its own. SaveMapMetaInfo gives
// an origin of three numbers or an base::Error with the zone info untouched.
// UpdateMapYaml gives what a plain in-memory rewrite gives, or refuses a
// line above the bound and leaves the file as it was; either way nothing is
// left beside the file. An input starting with 0xff has its rest repeated to
// past the line bound, so long lines are reached within the input limit.
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmd/customer/map_files.h"
#include "base/error.h"

namespace {

namespace fs = std::filesystem;
using cmd::customer::kMaxMapYamlLine;

char folder[] = "/dev/shm/qm-map-yaml-fuzz-XXXXXX";  // tmpfs: the rewrite syncs

// The map root, made on first use and removed at exit.
const std::string& Root() {
  static const std::string root = [] {
    if (!mkdtemp(folder)) std::abort();
    fs::create_directories(std::string(folder) + "/m");
    std::atexit([] { fs::remove_all(folder); });
    return std::string(folder) + "/";
  }();
  return root;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The rewrite done whole in memory; false when a line is above the bound.
bool Rewritten(const std::string& in, std::string& out) {
  out.clear();
  for (size_t pos = 0; pos < in.size();) {
    size_t end = in.find('\n', pos);
    std::string line = in.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.size() > kMaxMapYamlLine) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line.compare(0, 6, "image:") == 0 ? "image: map.pgm" : line;
    out += '\n';
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (out.empty()) out = "\n";
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xff) {
    std::string unit = text.substr(1);
    text.clear();
    while (!unit.empty() && text.size() <= kMaxMapYamlLine + 16) text += unit;
  }
  const std::string path = Root() + "m/map.yaml";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

  manage_task_map::ZoneInfo info;
  try {
    cmd::customer::SaveMapMetaInfo(Root(), "m", info);
    auto origin = nlohmann::json::parse(info.origin());
    if (!origin.is_array() || origin.size() != 3) __builtin_trap();
  } catch (const base::Error&) {
    if (info.ByteSizeLong() != 0) __builtin_trap();
  }

  std::string want;
  bool takes = Rewritten(text, want);
  std::ostringstream out;
  try {
    cmd::customer::UpdateMapYaml(Root() + "m", out);
    if (!takes || !out.str().empty() || Read(path) != want) __builtin_trap();
  } catch (const base::Error& e) {
    if (takes || e.message() != "bufio.Scanner: token too long" || Read(path) != text)
      __builtin_trap();
  }
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(Root() + "m")) entries += e.is_regular_file() ? 1 : 2;
  if (entries != 1) __builtin_trap();
  return 0;
}

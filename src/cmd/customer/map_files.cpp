#include "cmd/customer/map_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <filesystem>

#include "framework/error.h"
#include "framework/gofmt.h"
#include "robot-libs/utils/file.h"

namespace cmd::customer {

MapFile GetFile(const std::string& root, const std::string& name) {
  std::string path = root + name;
  MapFile f;
  f.fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.fd) throw fw::Error(fw::PathErrorText("open", path, errno));
  struct stat st;
  if (::fstat(f.fd.get(), &st) != 0) {
    throw fw::Error("get file stat fail,err is " + fw::PathErrorText("stat", path, errno));
  }
  f.size = st.st_size;
  return f;
}

void SaveMapMetaInfo(const std::string& root, const std::string& map_id,
                     manage_task_map::ZoneInfo& info) {
  std::string path =
      (std::filesystem::path(root) / map_id / "map.yaml").lexically_normal().string();
  std::string text = robotlibs::util::ReadFile(path);
  YAML::Node doc;
  std::vector<double> origin;
  double resolution = 0;
  try {
    doc = YAML::Load(text);
    if (doc.IsMap()) {
      if (auto o = doc["origin"]; o && !o.IsNull()) origin = o.as<std::vector<double>>();
      if (auto r = doc["resolution"]; r && !r.IsNull()) resolution = r.as<double>();
    }
  } catch (const YAML::Exception& e) {
    throw fw::Error("yaml: " + e.msg);
  }
  if (origin.size() != 3) throw fw::Error("invalid map.yaml");
  std::string json = "[";
  for (size_t i = 0; i < origin.size(); ++i) {
    if (i) json += ",";
    fw::AppendJsonFloat(json, origin[i]);
  }
  json += "]";
  info.set_origin(json);
  info.set_resolution(static_cast<float>(resolution));
}

void UpdateMapYaml(const std::string& folder, std::ostream& out) {
  std::string path = folder + "/map.yaml";
  robotlibs::util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    std::string err = fw::PathErrorText("open", path, errno);
    out << "Error opening file: " << err << "\n";
    throw fw::Error(err);
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string err = fw::PathErrorText("read", path, errno);
      out << "Error reading file: " << err << "\n";
      throw fw::Error(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.size() > 65536) {
      out << "Error reading file: bufio.Scanner: token too long\n";
      throw fw::Error("bufio.Scanner: token too long");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line.size() >= 6 && line.compare(0, 6, "image:") == 0 ? "image: map.pgm" : line);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (fd.Close() != 0) {
    std::string err = fw::PathErrorText("close", path, errno);
    out << "Error closing file: " << err << "\n";
    throw fw::Error(err);
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += "\n";
    joined += lines[i];
  }
  joined += "\n";
  if (auto err = robotlibs::util::WriteFileSync(path, joined, 0644)) {
    out << "Error writing file: " << err->message() << "\n";
    throw *err;
  }
}

}  // namespace cmd::customer

#include "cmd/customer/map_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/gojson.h"
#include "robot-libs/utils/file.h"

namespace cmd::customer {

MapFile GetFile(const std::string& root, const std::string& name) {
  std::string path = root + name;
  MapFile f;
  struct stat st;
  if (auto err = robotlibs::util::OpenRegularFile(path, f.fd, st)) {
    if (err->Is(robotlibs::util::kStatFailed))
      throw base::Error("get file stat fail,err is " + err->message());
    throw *err;
  }
  f.size = st.st_size;
  return f;
}

void SaveMapMetaInfo(const std::string& root, const std::string& map_id,
                     manage_task_map::ZoneInfo& info) {
  std::string path =
      (std::filesystem::path(root) / map_id / "map.yaml").lexically_normal().string();
  std::string text;
  if (auto err = robotlibs::util::ReadRegularFileTo(path, text, kMaxMapYaml)) throw *err;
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
    throw base::Error("yaml: " + e.msg);
  }
  if (origin.size() != 3) throw base::Error("invalid map.yaml");
  base::gojson::Writer json;
  json.BeginArray();
  for (double v : origin) json.Float(v);
  json.EndArray();
  info.set_origin(json.Text());
  info.set_resolution(static_cast<float>(resolution));
}

void UpdateMapYaml(const std::string& folder, std::ostream& out, const RewriteHooks& hooks) {
  std::string path = folder + "/map.yaml";
  auto fail = [&](const char* what, const base::Error& err) {
    out << what << " " << err.message() << "\n";
    throw err;
  };
  // The folder is looked up once, and the name within it once, never
  // through a link: the file read, checked and replaced is the one opened,
  // whatever anyone with write access to the folder does meanwhile.
  robotlibs::util::FileInFolder file;
  if (auto err = robotlibs::util::OpenInFolder(folder, "map.yaml", path, file)) {
    // Opened but refused (a link, a FIFO, a device, a folder): it cannot be read.
    fail(file.opened ? "Error reading file:" : "Error opening file:", *err);
  }
  const struct stat& st = file.st;
  robotlibs::util::UniqueFd& fd = file.fd;
  // The bound of the later reading of the file, before any of it is read.
  if (static_cast<uint64_t>(st.st_size) > kMaxMapYaml) {
    fail("Error reading file:", base::Error(base::PathErrorText("read", path, EFBIG)));
  }
  if (hooks.opened) hooks.opened();

  // The new content streams into a file beside the old one. A failure to
  // write is reported after the reading is done, as a rewrite after the
  // reading would report it.
  std::optional<base::Error> write_err;
  std::optional<robotlibs::util::AtomicFileWriter> w;
  try {
    w.emplace(file.dir.get(), "map.yaml", path, static_cast<int>(st.st_mode & 07777));
    // Best effort: a run as root leaves the map owner's file theirs.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(w->fd(), st.st_uid, st.st_gid) != 0) {
    }
  } catch (const base::Error& e) {
    write_err = e;
  }
  auto emit = [&](std::string_view text) {
    if (write_err) return;
    try {
      w->Write(text);
    } catch (const base::Error& e) {
      write_err = e;
    }
  };
  bool any_line = false;
  auto put_line = [&](std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 6 && line.compare(0, 6, "image:") == 0) line = "image: map.pgm";
    line += '\n';
    emit(line);
    any_line = true;
    line.clear();
  };

  std::string line;
  char buf[65536];
  size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Error reading file:", base::Error(base::PathErrorText("read", path, errno)));
    if (n == 0) break;
    // A file that grows while being read is still held to the bound.
    total += static_cast<size_t>(n);
    if (total > kMaxMapYaml) {
      fail("Error reading file:", base::Error(base::PathErrorText("read", path, EFBIG)));
    }
    for (std::string_view rest(buf, static_cast<size_t>(n)); !rest.empty();) {
      size_t end = rest.find('\n');
      line.append(rest.substr(0, end));
      if (line.size() > kMaxMapYamlLine) {
        fail("Error reading file:", base::Error("bufio.Scanner: token too long"));
      }
      if (end == std::string_view::npos) break;
      put_line(line);
      rest.remove_prefix(end + 1);
    }
  }
  if (!line.empty()) put_line(line);
  if (!any_line) emit("\n");
  if (fd.Close() != 0)
    fail("Error closing file:", base::Error(base::PathErrorText("close", path, errno)));
  if (!write_err) {
    try {
      w->Commit(&st, hooks.checked);
    } catch (const base::Error& e) {
      write_err = e;
    }
  }
  if (write_err) fail("Error writing file:", *write_err);
}

}  // namespace cmd::customer

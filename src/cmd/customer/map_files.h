// A robot's map folders: one per map under the map root (a deployment
// setting), holding map.pgm, map.pbstream and map.yaml.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "manage_task_map/manage_task_map.pb.h"
#include "robot-libs/utils/fd.h"

namespace cmd::customer {

struct MapFile {
  robotlibs::util::UniqueFd fd;
  int64_t size = 0;
};

// Opens root + name (e.g. "<uuid>/map.pgm") for reading; size is what the
// file holds at open, and what the upload sends. Errors: the open error
// ("open PATH: ..."), "get file stat fail,err is %s", or the refusal of
// anything but a regular file ("read PATH: not a regular file").
MapFile GetFile(const std::string& root, const std::string& name);

// A map.yaml is a few lines; SaveMapMetaInfo reads no more than this.
inline constexpr size_t kMaxMapYaml = 1u << 20;

// Copies origin (as compact JSON) and resolution (as a 32-bit float) from
// the map's map.yaml into the zone info; on any error it is left unchanged.
// Errors: the read or YAML error, or "invalid map.yaml".
void SaveMapMetaInfo(const std::string& root, const std::string& map_id,
                     manage_task_map::ZoneInfo& info);

// The longest map.yaml line UpdateMapYaml takes.
inline constexpr size_t kMaxMapYamlLine = 64u << 10;

// Points of a rewrite of map.yaml where a test changes the folder under it:
// once the file is opened, and once the name is found still naming it just
// before the rename.
struct RewriteHooks {
  std::function<void()> opened, checked;
};

// Rewrites every line starting with "image:" in folder + "/map.yaml" as
// "image: map.pgm", streaming it line by line into a file in the same folder
// that is renamed over it, with the old file's permission bits. map.yaml is
// opened once, within the folder opened once, and must be a regular file (a
// link is refused, not followed) of at most kMaxMapYaml bytes, refused
// before any of it is read; the rename is made only while the name still
// refers to the file read, and replaces the name itself. On any failure the
// old file stays whole, no temporary file is left, the failure's line goes
// to out and it is thrown.
void UpdateMapYaml(const std::string& folder, std::ostream& out, const RewriteHooks& hooks = {});

}  // namespace cmd::customer

// A robot's map folders: one per map under the map root (a deployment
// setting), holding map.pgm, map.pbstream and map.yaml.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "manage_task_map/manage_task_map.pb.h"
#include "robot-libs/utils/fd.h"

namespace cmd::customer {

struct MapFile {
  robotlibs::util::UniqueFd fd;
  int64_t size = 0;
};

// Opens root + name (e.g. "<uuid>/map.pgm") for reading. Errors: the open
// error ("open PATH: ..."), or "get file stat fail,err is %s".
MapFile GetFile(const std::string& root, const std::string& name);

// Copies origin (as compact JSON) and resolution (as a 32-bit float) from
// the map's map.yaml into the zone info; on any error it is left unchanged.
// Errors: the read or YAML error, or "invalid map.yaml".
void SaveMapMetaInfo(const std::string& root, const std::string& map_id,
                     manage_task_map::ZoneInfo& info);

// Rewrites every line starting with "image:" in folder + "/map.yaml" as
// "image: map.pgm"; failures print their line on out and throw.
void UpdateMapYaml(const std::string& folder, std::ostream& out);

}  // namespace cmd::customer

// The request trace changes nothing but standard error for the commands that
// read the robot-local map store (a real MariaDB server): import and upload,
// without and with QUILLMERE_DEBUG=api, on their way to success and failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include "trace_parity.h"

namespace {

using parity::Case;
using parity::RunState;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

constexpr const char* kCustomer = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// A database of its own on the shared server, and a deployment file naming
// it, the map root and the sandbox.
class TraceParityMaps : public e2e::SandboxTest {
 protected:
  TraceParityMaps()
      : runner_([this](const std::string& env, const e2e::TempDir& home) {
          auto o = sb_.For(home, env);
          o.env["QUILLMERE_DEPLOYMENT"] = deployment_;
          return o;
        }, sb_.deployment()) {
    address_ = Trim(e2e::Slurp(std::string(QM_MARIADB_DIR) + "/address"));
    password_ = Trim(e2e::Slurp(std::string(QM_MARIADB_DIR) + "/password"));
    db_ = "p_" + std::to_string(getpid());
    Sql("DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_, "");
    root_ = work_.path() + "/map/";
    deployment_ = work_.Write("deployment.yaml",
                              e2e::Slurp(sb_.deployment()) + "map_store:\n  mysql_address: " + address_ +
                                  "\n  mysql_user: robot\n  mysql_password: " + password_ +
                                  "\n  mysql_database: " + db_ + "\n  map_root: " + root_ + "\n");
  }
  ~TraceParityMaps() override { Sql("DROP DATABASE IF EXISTS " + db_, ""); }

  void Sql(const std::string& sql, const std::string& db) {
    auto colon = address_.rfind(':');
    std::vector<std::string> args = {"--no-defaults", "-h", address_.substr(0, colon), "-P",
                                     address_.substr(colon + 1), "-urobot", "-p" + password_,
                                     "-N", "-B", "-e", sql};
    if (!db.empty()) args.push_back(db);
    auto r = e2e::Run("/usr/bin/mariadb", args, e2e::In(home_));
    ASSERT_EQ(r.status, 0) << sql << "\n" << r.err;
  }

  // A fresh map id per run (a zone data id is taken once), as {map}, with
  // its three files.
  void MapFolder(RunState& run) {
    std::string id = Trim(e2e::Slurp("/proc/sys/kernel/random/uuid"));
    run.vars["map"] = id;
    work_.Write("map/" + id + "/map.pgm", "P5\n2 2\n255\nabcd");
    work_.Write("map/" + id + "/map.pbstream", std::string(3000, 'p'));
    work_.Write("map/" + id + "/map.yaml", "image: map.pgm\nresolution: 0.05\norigin: [1.5, -2, 0]\n");
  }
  // ... and its row in the store, with a point of interest, a segment and a layout.
  void MapRow(RunState& run) {
    MapFolder(run);
    // The first import makes the table.
    e2e::Cli({"customer", "map", "import", "-m", run.vars["map"], "-c", kCustomer}, run.opts);
    Sql("INSERT INTO work_map (uuid, robot_id, name, building, floor, zones, original_addr, "
        "pbstream_addr, inuse_addr, import_pkg, resolution, origin, occupied_thresh, free_thresh, "
        "rotation, edit_layouts, segmentation, pre_map_id) VALUES ('" + run.vars["map"] +
            "', 'r1', 'Hall', 'B2', '1', '[{\"type\":\"guard\",\"desc_type\":\"central\","
            "\"name\":\"g\"}]', 'o', 'p', 'i', 'pkg', 0.05, '[1,2,0]', 65, 25, 1.5, "
            "'[{\"type\":\"wall\"}]', '{\"polygon\":[{\"name\":\"s1\",\"HAIC_level\":2,"
            "\"rectangle\":[{\"X\":1,\"Y\":2,\"yaw\":0}]}]}', '')",
        db_);
  }

  e2e::TempDir work_;
  std::string address_, password_, db_, root_, deployment_;
  parity::Runner runner_;
};

TEST_F(TraceParityMaps, ImportAndUpload) {
  auto row = [this](RunState& run) { MapRow(run); };
  auto folder = [this](RunState& run) { MapFolder(run); };
  // The object keys of the map files are fresh per run.
  const Case cases[] = {
      {.args = {"customer", "map", "import", "-m", "{map}", "-c", kCustomer}, .setup = row, .fresh_ids = true},
      {.args = {"customer", "map", "import", "-m", "0f8fad5b-d9cb-469f-a165-70867728950e", "-c", kCustomer},
       .name = "import, no such map"},
      {.args = {"customer", "map", "import", "-m", "{map}", "-c", kCustomer}, .setup = folder,
       .name = "import, no row"},
      {.args = {"customer", "map", "upload", "-m", "{map}", "-c", kCustomer, "-e", "1", "-n", "Lobby", "-b",
                "HQ", "-f", "3"},
       .setup = folder, .fresh_ids = true},
      {.args = {"customer", "map", "upload", "-m", "4b241101-e2bb-4255-8caf-4136c566a962", "-c", kCustomer},
       .requests = false, .name = "upload, no map files"},
      // The files go up before the customer id is read.
      {.args = {"customer", "map", "upload", "-m", "{map}", "-c", "nope"}, .setup = folder, .fresh_ids = true},
  };
  for (const auto& c : cases) runner_.Check(c);
}

}  // namespace

// Sending a robot's map to the cloud: the robot-local map store on a real
// MariaDB server, the map folders, the object store and the sandbox's
// customer services.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "sandbox.h"
#include "store_proxy.h"

namespace {

using nlohmann::json;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A fresh map id: the sandbox keeps the zones of earlier runs, and takes a
// zone data id once.
std::string NewMapId() { return Trim(Slurp("/proc/sys/kernel/random/uuid")); }

std::string Md5(const std::string& path) {
  auto r = e2e::Run("/usr/bin/md5sum", {path}, e2e::Options{});
  return r.out.substr(0, 32);
}

// A database of its own per test on the shared server, and a deployment
// file naming it, the map root and the sandbox.
class MapTransfer : public e2e::SandboxTest {
 protected:
  MapTransfer() {
    address_ = Trim(Slurp(std::string(QM_MARIADB_DIR) + "/address"));
    password_ = Trim(Slurp(std::string(QM_MARIADB_DIR) + "/password"));
    db_ = "t_" + std::to_string(getpid());
    Sql("DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_, "");
    root_ = work_.path() + "/map/";
    deployment_ = work_.Write("deployment.yaml",
                              Slurp(sb_.deployment()) + "map_store:\n  mysql_address: " + address_ +
                                  "\n  mysql_user: robot\n  mysql_password: " + password_ +
                                  "\n  mysql_database: " + db_ + "\n  map_root: " + root_ + "\n");
    env_vars_["QUILLMERE_DEPLOYMENT"] = deployment_;
  }
  ~MapTransfer() override { Sql("DROP DATABASE IF EXISTS " + db_, ""); }

  // Runs SQL as the robot user; returns the tab-separated rows.
  std::string Sql(const std::string& sql, const std::string& db) {
    auto colon = address_.rfind(':');
    std::vector<std::string> args = {"--no-defaults", "-h", address_.substr(0, colon), "-P",
                                     address_.substr(colon + 1), "-urobot", "-p" + password_,
                                     "-N", "-B", "-e", sql};
    if (!db.empty()) args.push_back(db);
    auto r = e2e::Run("/usr/bin/mariadb", args, e2e::In(home_));
    EXPECT_EQ(r.status, 0) << sql << "\n" << r.err;
    return r.out;
  }
  // A map folder with the three files.
  void MapFolder(const std::string& id, const std::string& yaml) {
    work_.Write("map/" + id + "/map.pgm", "P5\n2 2\n255\nabcd");
    work_.Write("map/" + id + "/map.pbstream", std::string(3000, 'p'));
    work_.Write("map/" + id + "/map.yaml", yaml);
  }

  // The map store reached through the proxy instead of directly.
  void UseStoreThrough(const e2e::StoreProxy& proxy) {
    std::string deploy = Slurp(deployment_);
    for (size_t at; (at = deploy.find(sb_.ObjectStore())) != std::string::npos;) {
      deploy.replace(at, sb_.ObjectStore().size(), proxy.address());
    }
    env_vars_["QUILLMERE_DEPLOYMENT"] = work_.Write("deployment-proxy.yaml", deploy);
  }

  // The recorded calls of one method, in order.
  std::vector<json> Calls(const std::vector<json>& all, const std::string& method) {
    std::vector<json> out;
    for (const auto& r : all) {
      if (r["method"] == "/manage_task_map." + method) out.push_back(r);
    }
    return out;
  }
  // An object of the map bucket, as another client with the store's keys reads it.
  std::string Object(const std::string& key) {
    return e2e::StoreGet(sb_.ObjectStore(), "bucket-task-map/" + key);
  }

  // The names in a map's folder, sorted.
  std::vector<std::string> Entries(const std::string& id) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ + id)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A work_map row of the given uuid whose JSON columns are SQL expressions.
  void Row(const std::string& uuid, const std::string& zones, const std::string& segmentation,
           const std::string& edit_layouts) {
    Run({"customer", "map", "import", "-m", uuid, "-c", kCustomer});  // creates the table
    Sql("INSERT INTO work_map (uuid, robot_id, zones, original_addr, pbstream_addr, inuse_addr, "
        "resolution, origin, occupied_thresh, free_thresh, edit_layouts, segmentation, pre_map_id) "
        "VALUES ('" +
            uuid + "', 'r1', " + zones + ", 'o', 'p', 'i', 0.05, '[1,2,0]', 65, 25, " +
            edit_layouts + ", " + segmentation + ", '')",
        db_);
  }

  static constexpr const char* kCustomer = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  e2e::TempDir work_;
  std::string address_, password_, db_, root_, deployment_;
};

TEST_F(MapTransfer, MigrationCreatesTheTableExactly) {
  auto r = Run({"customer", "map", "import", "-m", "0f8fad5b-d9cb-469f-a165-70867728950e", "-c",
                "7c9e6679-7425-40de-944b-e07fc1f90ae7"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no map with uuid 0f8fad5b-d9cb-469f-a165-70867728950e"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(password_), std::string::npos);
  std::string columns = Sql(
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, '-'), EXTRA FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + db_ +
          "' AND TABLE_NAME = 'work_map' ORDER BY ORDINAL_POSITION",
      "");
  EXPECT_EQ(columns,
            "created_on\tbigint(20)\tYES\tNULL\t\n"
            "modified_on\tbigint(20)\tYES\tNULL\t\n"
            "deleted_on\tbigint(20)\tYES\tNULL\t\n"
            "deleted\tbigint(20)\tNO\t0\t\n"
            "id\tint(11)\tNO\t-\tauto_increment\n"
            "uuid\tvarchar(36)\tYES\tNULL\t\n"
            "robot_id\tvarchar(255)\tNO\t-\t\n"
            "name\tvarchar(255)\tYES\tNULL\t\n"
            "building\tvarchar(255)\tYES\tNULL\t\n"
            "floor\tvarchar(255)\tYES\tNULL\t\n"
            "user_id\tvarchar(255)\tYES\tNULL\t\n"
            "zones\tlongtext\tYES\t'[]'\t\n"
            "original_addr\tvarchar(255)\tNO\t-\t\n"
            "pbstream_addr\tvarchar(255)\tNO\t-\t\n"
            "inuse_addr\tvarchar(255)\tNO\t-\t\n"
            "thumbnail\tvarchar(255)\tYES\tNULL\t\n"
            "import_pkg\tvarchar(255)\tYES\tNULL\t\n"
            "resolution\tdouble\tNO\t-\t\n"
            "origin\tvarchar(255)\tNO\t-\t\n"
            "occupied_thresh\tdouble\tNO\t-\t\n"
            "free_thresh\tdouble\tNO\t-\t\n"
            "rotation\tdouble\tYES\tNULL\t\n"
            "edit_layouts\tlongtext\tYES\t'[]'\t\n"
            "segmentation\tlongtext\tYES\t'{}'\t\n"
            "pre_map_id\tvarchar(255)\tNO\t-\t\n");
  EXPECT_EQ(Sql("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS WHERE "
                "TABLE_SCHEMA = '" + db_ + "' AND TABLE_NAME = 'work_map' ORDER BY INDEX_NAME",
                ""),
            "idx_modified\tmodified_on\nidx_uuid\tuuid\nPRIMARY\tid\n");
  EXPECT_EQ(Sql("SELECT ENGINE, TABLE_COLLATION FROM information_schema.TABLES WHERE "
                "TABLE_SCHEMA = '" + db_ + "' AND TABLE_NAME = 'work_map'",
                ""),
            "InnoDB\tutf8mb3_general_ci\n");
}

TEST_F(MapTransfer, MigrationCompletesAnOlderTableAndKeepsWhatItHas) {
  Sql("CREATE TABLE work_map (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, uuid varchar(36), "
      "robot_id varchar(255) NOT NULL, name varchar(64), legacy int DEFAULT 7, "
      "INDEX idx_uuid (uuid)) ENGINE=InnoDB; "
      "INSERT INTO work_map (uuid, robot_id, name) VALUES ('x', 'r1', 'kept')",
      db_);
  Run({"customer", "map", "import", "-m", "0f8fad5b-d9cb-469f-a165-70867728950e", "-c",
       "7c9e6679-7425-40de-944b-e07fc1f90ae7"});
  EXPECT_EQ(Sql("SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                "TABLE_SCHEMA = '" + db_ +
                    "' AND COLUMN_NAME IN ('name', 'legacy', 'pre_map_id', 'zones') ORDER BY "
                    "COLUMN_NAME",
                ""),
            "legacy\tint(11)\nname\tvarchar(64)\npre_map_id\tvarchar(255)\nzones\tlongtext\n");
  EXPECT_EQ(Sql("SELECT name, legacy, robot_id, zones, deleted FROM work_map", db_),
            "kept\t7\tr1\t[]\t0\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + db_ +
                    "' AND INDEX_NAME = 'idx_modified'",
                ""),
            "1\n");
}

TEST_F(MapTransfer, ImportFindsOnlyLiveRowsByCanonicalUuid) {
  // An older table whose deleted column allows NULL, which counts as live.
  const std::string dead = "11111111-2222-4333-8444-555555555555";
  const std::string live = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  Sql("CREATE TABLE work_map (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, deleted bigint, "
      "uuid varchar(36), robot_id varchar(255) NOT NULL); "
      "INSERT INTO work_map (uuid, robot_id, deleted) VALUES ('" + dead + "', 'r', 1), ('" + live +
          "', 'r', NULL)",
      db_);
  auto gone = Run({"customer", "map", "import", "-m", dead, "-c", "7c9e6679-7425-40de-944b-e07fc1f90ae7"});
  EXPECT_EQ(gone.status, 2);
  EXPECT_NE(gone.err.find("no map with uuid"), std::string::npos) << gone.err;

  // Found in upper case and braces; no map files: logged, ends normally.
  auto found = Run({"customer", "map", "import", "-m", "{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}", "-c",
                    "7c9e6679-7425-40de-944b-e07fc1f90ae7"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.err.find("[SyncCloudMap] get map.pgm fail,err is open " + root_ + live +
                           "/map.pgm: no such file or directory"),
            std::string::npos)
      << found.err;

  auto bad = Run({"customer", "map", "import", "-m", "nope", "-c", "7c9e6679-7425-40de-944b-e07fc1f90ae7"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("invalid UUID length: 4"), std::string::npos) << bad.err;
}

TEST_F(MapTransfer, UploadStoresTheFilesAndCreatesTheZoneRecords) {
  const std::string m = "3b241101-e2bb-4255-8caf-4136c566a962";
  const std::string customer = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  MapFolder(m, "image: /data/old/usemap.pgm\r\nresolution: 0.05\norigin: [1.5, -2, 0]\npreview:\n  image: kept");
  struct Case {
    const char* env;
    const char* target;
  } cases[] = {{"2", "TESTING"}, {"7", "STAGING0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    sb_.Requests();
    auto r = Run({"customer", "map", "upload", "-m", m, "-c", customer, "-e", c.env, "-n", "Lobby",
                  "-b", "HQ", "-f", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(work_.Read("map/" + m + "/map.yaml"),
              "image: map.pgm\nresolution: 0.05\norigin: [1.5, -2, 0]\npreview:\n  image: kept\n");
    auto all = sb_.Requests();
    auto data = Calls(all, "OperateZoneServer/CreateZoneData");
    auto info = Calls(all, "OperateZoneServer/CreateZoneInfo");
    auto ver = Calls(all, "OperateZoneServer/CreateZoneVerification");
    ASSERT_EQ(data.size(), 1u);
    ASSERT_EQ(info.size(), 1u);
    ASSERT_EQ(ver.size(), 1u);
    EXPECT_EQ(data[0]["env"], c.target);
    const json& d = data[0]["request"]["payload"];
    const json& i = info[0]["request"]["payload"];
    const json& v = ver[0]["request"]["payload"];
    SCOPED_TRACE(d.dump() + "\n" + i.dump() + "\n" + v.dump());
    EXPECT_EQ(d["Id"]["uuid"], e2e::WireId(m));
    EXPECT_EQ(d["ZoneNativeId"], i["Id"]);
    EXPECT_EQ(v["Id"], i["Id"]);
    EXPECT_EQ(d["CustomerId"]["uuid"], e2e::WireId(customer));
    EXPECT_EQ(i["CustomerId"]["uuid"], e2e::WireId(customer));
    ASSERT_TRUE(i.contains("Name") && i.contains("Floor") && i.contains("Building"));
    EXPECT_EQ(i["Name"], "Lobby");
    EXPECT_EQ(i["Building"], "HQ");
    EXPECT_EQ(i["Floor"], "3");
    EXPECT_EQ(i["OccupiedThresh"], 65);
    EXPECT_EQ(i["FreeThresh"], 25);
    EXPECT_EQ(i.value("Origin", ""), "[1.5,-2,0]");
    EXPECT_FLOAT_EQ(i.value("Resolution", 0.0f), 0.05f);
    EXPECT_EQ(i["InuseAddr"], i["OriginalAddr"]);
    EXPECT_EQ(v["source_zone_file_path"], root_ + "/" + m + "/");
    EXPECT_EQ(v["zone_data_id"]["uuid"], e2e::WireId(m));
    EXPECT_EQ(v["usemap_pgm_md5"], Md5(root_ + m + "/map.pgm"));
    EXPECT_EQ(v["map_pbstream_md5"], Md5(root_ + m + "/map.pbstream"));
    // The objects hold the files as they were sent (map.yaml after its rewrite).
    EXPECT_EQ(Object(i["OriginalAddr"]), work_.Read("map/" + m + "/map.pgm"));
    EXPECT_EQ(Object(i["PBStreamAddr"]), work_.Read("map/" + m + "/map.pbstream"));
    EXPECT_EQ(Object(i["MapYamlAddr"]), work_.Read("map/" + m + "/map.yaml"));
    EXPECT_EQ(r.err.find(password_), std::string::npos);
  }

  // A missing file ends the command before any record; a bad customer id fails it.
  sb_.Requests();
  auto none = Run({"customer", "map", "upload", "-m", "4b241101-e2bb-4255-8caf-4136c566a962", "-c",
                   customer});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.err.find("[SyncCloudMap] get map.pgm fail,err is open " + root_ +
                          "4b241101-e2bb-4255-8caf-4136c566a962/map.pgm: no such file or directory"),
            std::string::npos)
      << none.err;
  EXPECT_TRUE(Calls(sb_.Requests(), "OperateZoneServer/CreateZoneData").empty());
  auto bad = Run({"customer", "map", "upload", "-m", m, "-c", "nope"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("invalid UUID length: 4"), std::string::npos) << bad.err;
}

TEST_F(MapTransfer, ImportCreatesRecordsAndRetriesTheZoneFiveTimes) {
  const std::string u = "5d7c2a0e-1f3b-4c6d-9e8f-a0b1c2d3e4f5";
  const std::string customer = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  Run({"customer", "map", "import", "-m", u, "-c", customer});  // creates the table
  Sql("INSERT INTO work_map (uuid, robot_id, name, building, floor, zones, original_addr, "
      "pbstream_addr, inuse_addr, import_pkg, resolution, origin, occupied_thresh, free_thresh, "
      "rotation, edit_layouts, segmentation, pre_map_id) VALUES ('" + u + "', 'r1', 'Hall', 'B2', "
      "'1', '[{\"id\":\"bs-1\",\"TYPE\":\"liftDockingPoint\",\"desc_type\":\"virtual_wall\","
      "\"name\":\"dock\",\"start_point\":{\"X\":1,\"Y\":2,\"yaw\":0.5},\"lift_id\":\"L1\"},"
      "{\"type\":\"guard\",\"desc_type\":\"central\",\"name\":\"g\"}]', 'o', 'p', 'i', 'pkg', 0.05, "
      "'[1,2,0]', 65, 25, 1.5, '[{\"type\":\"narrowCorridor\",\"desc_type\":\"block\",\"radius\":2},"
      "{\"type\":\"wall\"}]', '{\"polygon\":[{\"name\":\"s1\",\"HAIC_level\":2,"
      "\"disinfectant_mgL\":5,\"rectangle\":[{\"X\":1,\"Y\":2,\"yaw\":0}]}]}', '')",
      db_);
  MapFolder(u, "image: map.pgm\n");
  sb_.Requests();
  auto r = Run({"customer", "map", "import", "-m", u, "-c", customer});
  ASSERT_EQ(r.status, 0) << r.err;
  auto all = sb_.Requests();
  auto pois = Calls(all, "OperatePoiServer/CreatePoi");
  ASSERT_EQ(pois.size(), 2u);
  EXPECT_EQ(pois[0]["env"], "STAGING0");
  EXPECT_EQ(pois[0]["request"]["payload"].value("type", "bs"), "bs");
  EXPECT_EQ(pois[0]["request"]["payload"]["desc_type"], "virtual_wall");
  EXPECT_EQ(pois[0]["request"]["payload"]["bs_id"], "bs-1");
  EXPECT_EQ(pois[0]["request"]["payload"]["lift_id"], "L1");
  EXPECT_EQ(pois[0]["request"]["payload"]["start_point"], json({{"X", 1.0}, {"Y", 2.0}, {"yaw", 0.5}}));
  EXPECT_EQ(pois[1]["request"]["payload"]["type"], "guard");
  EXPECT_EQ(pois[1]["request"]["payload"].value("desc_type", "central"), "central");
  auto segs = Calls(all, "OperateSegServer/CreateSeg");
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0]["request"]["payload"]["HAICLevel"], "HAICLevel_semi_polluted");
  EXPECT_EQ(segs[0]["request"]["payload"]["DisinfectantMgL"], 5);
  auto layouts = Calls(all, "OperateEditLayoutServer/CreateEditLayout");
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0]["request"]["payload"]["type"], "narrowCorridor");
  EXPECT_EQ(layouts[0]["request"]["payload"]["desc_type"], "block");
  EXPECT_EQ(layouts[1]["request"]["payload"].value("type", "erase"), "erase");
  auto data = Calls(all, "OperateZoneServer/CreateZoneData");
  auto info = Calls(all, "OperateZoneServer/CreateZoneInfo");
  ASSERT_EQ(data.size(), 1u);
  ASSERT_EQ(info.size(), 1u);
  const json& d = data[0]["request"]["payload"];
  EXPECT_EQ(d["Id"]["uuid"], e2e::WireId(u));
  EXPECT_EQ(d["PoiIds"]["uuids"].size(), 2u);
  EXPECT_EQ(d["SegIds"]["uuids"].size(), 1u);
  EXPECT_EQ(d["EditLayoutIds"]["uuids"].size(), 2u);
  EXPECT_EQ(d["ZoneNativeId"], info[0]["request"]["payload"]["Id"]);
  EXPECT_EQ(info[0]["request"]["payload"]["Name"], "Hall");
  EXPECT_EQ(info[0]["request"]["payload"]["ImportPkg"], "pkg");
  EXPECT_FLOAT_EQ(info[0]["request"]["payload"]["Rotation"].get<float>(), 1.5f);
  EXPECT_TRUE(Calls(all, "OperateZoneServer/CreateZoneVerification").empty());

  // A server that refuses every zone info: five attempts, each with a new zone id.
  sb_.SetFaults({{"faults", {{{"method", "/manage_task_map.OperateZoneServer/CreateZoneInfo"},
                              {"code", 14}, {"message", "down"}}}}});
  auto again = Run({"customer", "map", "import", "-m", u, "-c", customer});
  EXPECT_EQ(again.status, 0) << again.err;
  auto tries = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneData");
  ASSERT_EQ(tries.size(), 5u);
  std::set<std::string> natives;
  for (const auto& t : tries) {
    EXPECT_EQ(t["request"]["payload"]["Id"]["uuid"], e2e::WireId(u));
    natives.insert(t["request"]["payload"]["ZoneNativeId"]["uuid"].get<std::string>());
  }
  EXPECT_EQ(natives.size(), 5u);
  for (int n = 0; n < 5; ++n) {
    EXPECT_NE(again.err.find("upload map failed, try count: " + std::to_string(n)), std::string::npos);
  }
}

// A map file that is not a regular file is refused by name at once: a FIFO
// does not hold the upload in open, a link to /dev/zero is not sent for ever
// or read whole. Nothing is created in the cloud.
TEST_F(MapTransfer, UploadRefusesMapFilesThatAreNotRegularFiles) {
  const std::string m = NewMapId();
  const std::string dir = root_ + m + "/";
  auto fifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); };
  auto zero = [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); };
  struct Case {
    std::string file;
    std::function<void(const std::string&)> make;
  } cases[] = {{"map.pgm", fifo},
               {"map.pgm", zero},
               {"map.pbstream", zero},
               {"map.yaml", fifo},
               {"map.yaml", zero}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(dir);
    MapFolder(m, "image: a.pgm\n");
    std::filesystem::remove(dir + c.file);
    c.make(dir + c.file);
    auto r = Run({"customer", "map", "upload", "-m", m, "-c", kCustomer});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[SyncCloudMap] get " + c.file + " fail,err is read " + dir + c.file +
                         ": not a regular file"),
              std::string::npos)
        << r.err;
    if (c.file == "map.yaml") {
      // The rewrite of its image line refuses it first.
      std::string yaml = root_ + "/" + m + "//map.yaml";
      EXPECT_EQ(r.out, "Error reading file: read " + yaml + ": not a regular file\n");
      EXPECT_NE(
          r.err.find("Update map.yaml err:read " + yaml + ": not a regular file ,source_path is"),
          std::string::npos)
          << r.err;
    }
    EXPECT_TRUE(Calls(sb_.Requests(), "OperateZoneServer/CreateZoneData").empty());
  }
}

// What goes to the map store, checked as a strict store checks it (digests,
// signature) and request by request: 8 MiB parts numbered from 1, the last
// one short, completed in order; no user metadata.
TEST_F(MapTransfer, MapFilesGoUpInEightMiBPartsNumberedFromOne) {
  std::string m = NewMapId();
  MapFolder(m, "image: map.pgm\n");
  std::string content(20 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 253);
  work_.Write("map/" + m + "/map.pgm", content);
  e2e::StoreProxy proxy(sb_.ObjectStore());
  UseStoreThrough(proxy);
  auto r = Run({"customer", "map", "upload", "-m", m, "-c", kCustomer});
  ASSERT_EQ(r.status, 0) << r.err;
  auto sent = proxy.requests();
  for (const auto& q : sent) EXPECT_EQ(q.refused, "") << q.method << " " << q.path;
  // The first file, map.pgm: start, three parts, completion.
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].query, (std::map<std::string, std::string>{{"uploads", ""}}));
  for (const auto& [name, value] : sent[0].headers) EXPECT_NE(name.rfind("x-amz-meta-", 0), 0u) << name;
  const size_t sizes[] = {8 << 20, 8 << 20, 4 << 20};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[1 + i].method, "PUT");
    EXPECT_EQ(sent[1 + i].query.at("partNumber"), std::to_string(i + 1));
    EXPECT_EQ(sent[1 + i].body_size, sizes[i]);
  }
  EXPECT_EQ(sent[4].method, "POST");
  EXPECT_EQ(sent[4].path, sent[0].path);
  auto info = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneInfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(sent[0].path, "/bucket-task-map/" + info[0]["request"]["payload"]["OriginalAddr"].get<std::string>());
  EXPECT_TRUE(Object(info[0]["request"]["payload"]["OriginalAddr"]) == content);
}

// On a terminal, each map file's upload shows a progress line named after
// the file, rewritten and cleared; on a pipe nothing is added.
TEST_F(MapTransfer, UploadShowsEachFilesProgressOnATerminalOnly) {
  std::string m = NewMapId(), piped_map = NewMapId();  // a map is uploaded once
  for (const auto& id : {m, piped_map}) {
    MapFolder(id, "image: map.pgm\n");
    work_.Write("map/" + id + "/map.pgm", std::string(9 << 20, 'p'));
  }
  e2e::PtyChild t(e2e::CliPath(), {"customer", "map", "upload", "-m", m, "-c", kCustomer}, Opts());
  ASSERT_EQ(t.Wait(), 0) << t.output();
  EXPECT_NE(t.output().find("\ruploading map.pgm 9.0 MiB / 9.0 MiB (100%)"), std::string::npos)
      << t.output();
  EXPECT_NE(t.output().find("\r\x1b[K"), std::string::npos);
  auto piped = Run({"customer", "map", "upload", "-m", piped_map, "-c", kCustomer});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find("uploading"), std::string::npos) << piped.err;
}

// The object holds the size the file had when opened: bytes added while it
// is sent are not, and a file cut short is an error, never a short object.
TEST_F(MapTransfer, UploadSendsTheSizeSeenAtOpen) {
  std::string m, pgm;
  std::string content(8 * 1024 * 1024 + 100, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* what;
    std::function<void()> on_first_part;  // runs while the tool waits for part 1
    bool stored;
  } cases[] = {
      {"grows",
       [&] { std::ofstream(pgm, std::ios::binary | std::ios::app) << std::string(3 << 20, 'g'); },
       true},
      {"shrinks", [&] { std::filesystem::resize_file(pgm, 8 * 1024 * 1024 + 10); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m = NewMapId();
    pgm = root_ + m + "/map.pgm";
    MapFolder(m, "image: map.pgm\n");
    work_.Write("map/" + m + "/map.pgm", content);
    std::atomic<int> first{0};
    e2e::StoreProxy proxy(sb_.ObjectStore(), [&](const std::string& method,
                                                 const std::string& target, const std::string&) {
      if (method == "PUT" && target.find("partNumber=1&") != std::string::npos && first++ == 0) {
        c.on_first_part();
      }
      return e2e::StoreProxy::Action::kPass;
    });
    UseStoreThrough(proxy);
    auto r = Run({"customer", "map", "upload", "-m", m, "-c", kCustomer});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first.load(), 3);  // one first part per file
    auto info = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneInfo");
    ASSERT_EQ(info.size(), 1u);
    std::string key = info[0]["request"]["payload"]["OriginalAddr"];
    if (c.stored) {
      EXPECT_TRUE(Object(key) == content) << Object(key).size();
    } else {
      EXPECT_NE(
          r.err.find("ErrorCode: 101300002, [SyncCloudMap] save obj file error,err is read: the "
                     "file ended at 8388618 of the 8388708 bytes it had when opened"),
          std::string::npos)
          << r.err;
      EXPECT_NE(Object(key).find("<Code>NoSuchKey</Code>"), std::string::npos)
          << Object(key).substr(0, 200);
    }
  }
}

// A rewrite of map.yaml that cannot be written (the disk is full: the file
// size limit stands in for it) leaves the file whole and nothing beside it;
// the upload goes on with the file as it was.
TEST_F(MapTransfer, MapYamlStaysWholeWhenItsRewriteFails) {
  const std::string m = NewMapId();
  const std::string yaml = "image: /data/old/usemap.pgm\nresolution: 0.05\norigin: [1.5, -2, 0]\n";
  MapFolder(m, yaml);
  auto o = Opts();
  o.file_size_limit = 16;
  auto r = e2e::Cli({"customer", "map", "upload", "-m", m, "-c", kCustomer}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = root_ + "/" + m + "//map.yaml";
  EXPECT_EQ(r.out, "Error writing file: write " + path + ": file too large\n");
  EXPECT_NE(r.err.find("Update map.yaml err:write " + path + ": file too large ,source_path is " +
                       root_ + "/" + m + "/"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(work_.Read("map/" + m + "/map.yaml"), yaml);
  EXPECT_EQ(Entries(m), (std::vector<std::string>{"map.pbstream", "map.pgm", "map.yaml"}));
  auto info = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneInfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(Object(info[0]["request"]["payload"]["MapYamlAddr"]), yaml);
}

// map.yaml is rewritten only when it is a regular file of at most the size
// its later reading takes (1 MiB), found by its name in the map's folder
// without following a link: a link to a file elsewhere (another user's, in
// a folder they can write to, on a robot where the tool runs as root) is
// refused and that file never written; a larger file is refused before it
// is read. Either stays as it was and the upload goes on.
TEST_F(MapTransfer, MapYamlIsRewrittenOnlyWhenItIsASmallRegularFile) {
  const std::string victim = work_.Write("victim.yaml", "image: /etc/secret.pgm\n");
  const std::string large = "image: a.pgm\n" + std::string((1 << 20) - 12, '#');
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* error;
  } cases[] = {
      {"a link to a file elsewhere",
       [&](const std::string& p) { ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0); },
       "not a regular file"},
      {"one byte over 1 MiB", [&](const std::string& p) { std::ofstream(p) << large; },
       "file too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string m = NewMapId();
    MapFolder(m, "");
    const std::string yaml = root_ + m + "/map.yaml";
    std::filesystem::remove(yaml);
    c.make(yaml);
    auto r = Run({"customer", "map", "upload", "-m", m, "-c", kCustomer});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string shown = root_ + "/" + m + "//map.yaml";
    EXPECT_EQ(r.out, "Error reading file: read " + shown + ": " + c.error + "\n");
    EXPECT_EQ(work_.Read("victim.yaml"), "image: /etc/secret.pgm\n");
    if (std::string(c.error) == "file too large") {
      EXPECT_TRUE(work_.Read("map/" + m + "/map.yaml") == large);
    }
    EXPECT_EQ(Entries(m), (std::vector<std::string>{"map.pbstream", "map.pgm", "map.yaml"}));
  }
}

// An empty map file goes up as one empty part and a completion naming it,
// which a strict store takes; the object reads back empty.
TEST_F(MapTransfer, AnEmptyMapFileIsStoredAsOneEmptyPart) {
  const std::string m = NewMapId();
  MapFolder(m, "image: map.pgm\n");
  work_.Write("map/" + m + "/map.pbstream", "");
  e2e::StoreProxy proxy(sb_.ObjectStore());
  UseStoreThrough(proxy);
  auto r = Run({"customer", "map", "upload", "-m", m, "-c", kCustomer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("save obj file error"), std::string::npos) << r.err;
  auto sent = proxy.requests();
  for (const auto& q : sent) EXPECT_EQ(q.refused, "") << q.method << " " << q.path;
  // map.pgm: start, one part, completion; then map.pbstream's three.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[3].query, (std::map<std::string, std::string>{{"uploads", ""}}));
  EXPECT_EQ(sent[4].method, "PUT");
  EXPECT_EQ(sent[4].query.at("partNumber"), "1");
  EXPECT_EQ(sent[4].body_size, 0u);
  EXPECT_EQ(sent[5].method, "POST");
  EXPECT_EQ(sent[5].query.at("uploadId"), sent[4].query.at("uploadId"));
  EXPECT_NE(sent[5].body.find("<PartNumber>1</PartNumber></Part></CompleteMultipartUpload>"),
            std::string::npos)
      << sent[5].body;
  auto info = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneInfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(sent[3].path, "/bucket-task-map/" + info[0]["request"]["payload"]["PBStreamAddr"].get<std::string>());
  EXPECT_EQ(Object(info[0]["request"]["payload"]["PBStreamAddr"]), "");
}

// The zone verification names the robot by its hardware identity, and by
// the nil UUID when that cannot be read.
TEST_F(MapTransfer, UploadNamesTheDeviceOrTheNilUuid) {
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  struct Case {
    const char* what;
    std::string library, info, want;
  } cases[] = {
      {"identity", e2e::HardwareLib(), "uuid=6ba7b8109dad11d180b400c04fd430c8\n",
       "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"identity not hexadecimal", e2e::HardwareLib(), "uuid=robot-7\n", nil},
      {"no library", work_.path() + "/nope/libfernhold-hardware.so.3", "", nil},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string m = NewMapId();
    MapFolder(m, "image: map.pgm\n");
    auto o = Opts();
    o.env["QUILLMERE_HARDWARE_LIB"] = c.library;
    o.env["FERNHOLD_HARDWARE_INFO"] = work_.Write("hardware-info", c.info);
    auto r = e2e::Cli({"customer", "map", "upload", "-m", m, "-c", kCustomer}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    auto ver = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneVerification");
    ASSERT_EQ(ver.size(), 1u);
    EXPECT_EQ(ver[0]["request"]["payload"]["source_device_id"],
              json({{"uuid", e2e::WireId(c.want)}}));
  }
}

// A pose or lift point that a zone record does not hold stays unset in the
// point of interest; one it holds is sent, empty or not.
TEST_F(MapTransfer, ImportLeavesAbsentPosesAndLiftPointsUnset) {
  const std::string u = NewMapId();
  Row(u,
      "'[{\"name\":\"bare\"},{\"name\":\"some\",\"start_point\":{\"X\":1},\"end_point\":null,"
      "\"wait_lift_point\":{\"end_point\":{\"Y\":2}},\"take_lift_point\":{}}]'",
      "'{}'", "'[{\"type\":\"forbidden\"}]'");
  MapFolder(u, "image: map.pgm\n");
  auto r = Run({"customer", "map", "import", "-m", u, "-c", kCustomer});
  ASSERT_EQ(r.status, 0) << r.err;
  auto all = sb_.Requests();
  auto pois = Calls(all, "OperatePoiServer/CreatePoi");
  ASSERT_EQ(pois.size(), 2u);
  json bare = pois[0]["request"]["payload"], some = pois[1]["request"]["payload"];
  SCOPED_TRACE(bare.dump() + "\n" + some.dump());
  for (const char* field : {"start_point", "end_point", "wait_lift_point", "take_lift_point"}) {
    EXPECT_FALSE(bare.contains(field)) << field;
  }
  EXPECT_EQ(some["start_point"], json({{"X", 1.0}}));
  EXPECT_FALSE(some.contains("end_point"));
  EXPECT_EQ(some["wait_lift_point"], json({{"end_point", {{"Y", 2.0}}}}));
  EXPECT_EQ(some["take_lift_point"], json::object());
  auto layouts = Calls(all, "OperateEditLayoutServer/CreateEditLayout");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_FALSE(layouts[0]["request"]["payload"].contains("start_point"));
}

// The request trace shows the map store's statements with their
// placeholders, never a bound value or the password.
TEST_F(MapTransfer, TheTraceShowsStatementsButNoValueNorPassword) {
  const std::string u = NewMapId();
  Row(u, "'[]'", "'{}'", "'[]'");
  MapFolder(u, "image: map.pgm\n");
  env_vars_["QUILLMERE_DEBUG"] = "api";
  auto r = Run({"customer", "map", "import", "-m", u, "-c", kCustomer});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> sql;
  std::istringstream in(r.err);
  for (std::string line; std::getline(in, line);) {
    if (line.find("] sql ") != std::string::npos) sql.push_back(line);
  }
  ASSERT_GE(sql.size(), 4u) << r.err;
  EXPECT_NE(sql[0].find("sql start connect " + address_ + " user=robot database=" + db_), std::string::npos)
      << sql[0];
  EXPECT_NE(sql[1].find("sql end rows=0 duration="), std::string::npos) << sql[1];
  bool select = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i].find("sql start SELECT ") == std::string::npos ||
        sql[i].find("FROM `work_map`") == std::string::npos) {
      continue;
    }
    select = true;
    EXPECT_NE(sql[i].find("AND uuid = ? "), std::string::npos) << sql[i];
    EXPECT_EQ(sql[i].find(u), std::string::npos) << sql[i];
    ASSERT_LT(i + 1, sql.size());
    EXPECT_NE(sql[i + 1].find("sql end rows=1 "), std::string::npos) << sql[i + 1];
  }
  EXPECT_TRUE(select) << r.err;
  EXPECT_EQ(r.err.find(password_), std::string::npos);
  // The gRPC and object store requests are in it too.
  EXPECT_NE(r.err.find("grpc start /manage_task_map.OperateZoneServer/CreateZoneData"), std::string::npos);
  EXPECT_NE(r.err.find("http start POST http://"), std::string::npos);
}

// A column that does not hold the shape of its records is logged and the
// import goes on with what it could decode; the segmentation column too.
TEST_F(MapTransfer, ImportLogsColumnsOfTheWrongShape) {
  struct Case {
    std::string zones, segmentation, logged;
    size_t pois, segs;
  } cases[] = {
      {"'[]'", "'[]'",
       "json: cannot unmarshal array into Go value of type robot_api_server.Segmentation", 0, 0},
      {"'[]'", "'\"x\"'",
       "json: cannot unmarshal string into Go value of type robot_api_server.Segmentation", 0, 0},
      {"'[]'", "'{\"polygon\":{}}'",
       "json: cannot unmarshal object into Go struct field Segmentation.polygon of type "
       "[]*robot_api_server.Polygon",
       0, 0},
      {"'[{\"name\":\"a\"},{\"name\":5,\"lift_id\":\"L\"}]'",
       "'{\"polygon\":[{\"HAIC_level\":2.5}]}'",
       "json: cannot unmarshal number into Go struct field Zone.name of type string", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segmentation);
    const std::string u = NewMapId();
    Row(u, c.zones, c.segmentation, "'[]'");
    MapFolder(u, "image: map.pgm\n");
    sb_.Requests();
    auto r = Run({"customer", "map", "import", "-m", u, "-c", kCustomer});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find("[ERROR] json unmarshal fail,err is " + c.logged + ",map id is " + u + " "),
        std::string::npos)
        << r.err;
    auto all = sb_.Requests();
    EXPECT_EQ(Calls(all, "OperatePoiServer/CreatePoi").size(), c.pois);
    EXPECT_EQ(Calls(all, "OperateSegServer/CreateSeg").size(), c.segs);
    EXPECT_EQ(Calls(all, "OperateZoneServer/CreateZoneData").size(), 1u);
  }
}

// A row beyond what the import reads fails it before anything is created,
// with an error that names the column, its size and the bound; a long name
// within the bounds is sent whole but never logged whole.
TEST_F(MapTransfer, ImportBoundsWhatItReadsOfARow) {
  struct Case {
    std::string zones, edit_layouts, error;
  } cases[] = {
      {"CONCAT('[', REPEAT(' ', 4194303), ']')", "'[]'",
       "work_map column zones holds 4194305 bytes, more than the 4194304 the import reads"},
      {"'[]'", "CONCAT('[', REPEAT('{},', 10000), '{}]')",
       "work_map column edit_layouts holds a list of 10001 records, more than the 10000 the import "
       "takes"},
      {"'[]'", "CONCAT('[{\"points\":[', REPEAT('{},', 10000), '{}]}]')",
       "work_map column edit_layouts holds a list of 10001 records, more than the 10000 the import "
       "takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string u = NewMapId();
    Row(u, c.zones, "'{}'", c.edit_layouts);
    MapFolder(u, "image: map.pgm\n");
    sb_.Requests();
    auto r = Run({"customer", "map", "import", "-m", u, "-c", kCustomer});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(
        r.err.size() >= c.error.size() + 1 &&
        r.err.compare(r.err.size() - c.error.size() - 1, std::string::npos, c.error + "\n") == 0)
        << r.err.substr(0, 2000);
    for (const auto& req : sb_.Requests()) {
      EXPECT_EQ(req["method"].get<std::string>().find("/manage_task_map."), std::string::npos)
          << req["method"];
    }
  }

  const std::string u = NewMapId();
  Row(u, "CONCAT('[{\"name\":\"', REPEAT('n', 3 << 20), '\"}]')", "'{}'", "'[]'");
  auto r = Run({"customer", "map", "import", "-m", u, "-c", kCustomer});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  auto pois = Calls(sb_.Requests(), "OperatePoiServer/CreatePoi");
  ASSERT_EQ(pois.size(), 1u);
  EXPECT_EQ(pois[0]["request"]["payload"]["name"].get<std::string>().size(), 3u << 20);
  EXPECT_LT(r.err.size(), 1u << 20);
  EXPECT_NE(r.err.find("... [" + std::to_string((3 << 20) + 13 + 8 - (64 << 10)) + " bytes cut] "),
            std::string::npos);
}

}  // namespace

namespace {

// Over HTTPS the map files go to the store only when the deployment's CA
// bundle vouches for its certificate; otherwise each file's failure is
// logged with the reason and the bundle, and nothing is stored.
TEST_F(MapTransfer, UploadOverHttpsChecksTheStoresCertificate) {
  const e2e::TestStore& store = e2e::Store();
  if (!store.strict) GTEST_SKIP() << "needs the strict store's HTTPS endpoint (QM_TEST_STORE)";
  const std::string m = NewMapId();
  MapFolder(m, "image: map.pgm\n");
  std::string pgm(9 << 20, '\0');
  for (size_t i = 0; i < pgm.size(); ++i) pgm[i] = static_cast<char>(i * 7 % 251);
  work_.Write("map/" + m + "/map.pgm", pgm);

  // The deployment's bundle: the sandbox's CA, with or without the store's.
  auto with_bundle = [&](const std::string& name, const std::string& bundle) {
    std::string deploy = Slurp(deployment_);
    for (size_t at; (at = deploy.find("\"" + sb_.ObjectStore() + "\"")) != std::string::npos;) {
      deploy.replace(at, sb_.ObjectStore().size() + 2, "\"" + store.https_endpoint + "\"");
    }
    std::string ca = sb_.state() + "/ca.pem";
    deploy.replace(deploy.find(ca), ca.size(), work_.Write(name + ".pem", bundle));
    env_vars_["QUILLMERE_DEPLOYMENT"] = work_.Write(name + ".yaml", deploy);
  };
  const std::string sandbox_ca = Slurp(sb_.state() + "/ca.pem");
  with_bundle("with-store-ca", sandbox_ca + Slurp(store.ca_bundle));
  sb_.Requests();
  auto r = Run({"customer", "map", "upload", "-m", m, "-c", kCustomer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("save obj file error"), std::string::npos) << r.err;
  auto info = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneInfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_TRUE(Object(info[0]["request"]["payload"]["OriginalAddr"]) == pgm);
  EXPECT_EQ(Object(info[0]["request"]["payload"]["PBStreamAddr"]), work_.Read("map/" + m + "/map.pbstream"));

  with_bundle("without-store-ca", sandbox_ca);
  const std::string m2 = NewMapId();
  MapFolder(m2, "image: map.pgm\n");
  sb_.Requests();
  auto refused = Run({"customer", "map", "upload", "-m", m2, "-c", kCustomer});
  EXPECT_NE(refused.err.find("[SyncCloudMap] save obj file error,err is "), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("SSL certificate problem: unable to get local issuer certificate "
                             "(checked against CA bundle " + work_.path() + "/without-store-ca.pem)"),
            std::string::npos)
      << refused.err;
  info = Calls(sb_.Requests(), "OperateZoneServer/CreateZoneInfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(Object(info[0]["request"]["payload"]["OriginalAddr"]).find("<Code>NoSuchKey</Code>"),
            std::string::npos);
}

}  // namespace

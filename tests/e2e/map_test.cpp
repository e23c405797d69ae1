// Sending a robot's map to the cloud: the robot-local map store on a real
// MariaDB server, the map folders, the object store and the sandbox's
// customer services.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "sandbox.h"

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

// A database of its own per test on the shared server, and a deployment
// file naming it, the map root and the sandbox.
class MapTransfer : public ::testing::Test {
 protected:
  MapTransfer() : sb_(e2e::SharedSandbox()) {
    sb_.ClearFaults();
    sb_.Requests();
    address_ = Trim(Slurp(std::string(QM_MARIADB_DIR) + "/address"));
    password_ = Trim(Slurp(std::string(QM_MARIADB_DIR) + "/password"));
    db_ = "t_" + std::to_string(getpid());
    Sql("DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_, "");
    root_ = work_.path() + "/map/";
    deployment_ = work_.Write("deployment.yaml",
                              Slurp(sb_.deployment()) + "map_store:\n  mysql_address: " + address_ +
                                  "\n  mysql_user: robot\n  mysql_password: " + password_ +
                                  "\n  mysql_database: " + db_ + "\n  map_root: " + root_ + "\n");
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
  e2e::Result Run(std::vector<std::string> args) {
    auto o = sb_.For(home_);
    o.env["QUILLMERE_DEPLOYMENT"] = deployment_;
    return e2e::Cli(args, o);
  }
  // A map folder with the three files.
  void MapFolder(const std::string& id, const std::string& yaml) {
    work_.Write("map/" + id + "/map.pgm", "P5\n2 2\n255\nabcd");
    work_.Write("map/" + id + "/map.pbstream", std::string(3000, 'p'));
    work_.Write("map/" + id + "/map.yaml", yaml);
  }

  e2e::Sandbox& sb_;
  e2e::TempDir home_, work_;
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

}  // namespace

/*
 * Keeps the work_map table over one client connection that Setup opens and the other calls share.
 * The column table drives the work: it yields the CREATE TABLE text, the ALTERs for missing
 * columns, the lookup's select list and, by position, the fields Decode fills. A lookup normalises
 * the id, runs a prepared statement, fetches short values at once and long ones in a second step,
 * then decodes them from text. Setup must succeed first, since both other calls panic without a
 * connection.
 */
#include <mysql.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "cmd/customer/map_store.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/log/log.h"
#include "robot-libs/trace/trace.h"

namespace cmd::customer {

namespace {

using robotlibs::log::Errorf;
using robotlibs::log::Infof;

// Column definitions in declared order: what a created table holds and what
// the migration adds when a column is missing.
struct Column {
  const char* name;
  // Bound looks at the first four characters, so a JSON column's definition has to begin with
  // lower-case "json" to get the larger bound.
  const char* definition;
};
// Decode reads values by their index here, for example resolution at 17, so a column inserted or
// moved shifts the indexes there too.
const Column kColumns[] = {
    {"created_on", "bigint"},
    {"modified_on", "bigint"},
    {"deleted_on", "bigint"},
    {"deleted", "bigint NOT NULL DEFAULT 0"},
    {"id", "int NOT NULL AUTO_INCREMENT"},
    {"uuid", "varchar(36)"},
    {"robot_id", "varchar(255) NOT NULL"},
    {"name", "varchar(255)"},
    {"building", "varchar(255)"},
    {"floor", "varchar(255)"},
    {"user_id", "varchar(255)"},
    {"zones", "json DEFAULT ('[]')"},
    {"original_addr", "varchar(255) NOT NULL"},
    {"pbstream_addr", "varchar(255) NOT NULL"},
    {"inuse_addr", "varchar(255) NOT NULL"},
    {"thumbnail", "varchar(255)"},
    {"import_pkg", "varchar(255)"},
    {"resolution", "double NOT NULL"},
    {"origin", "varchar(255) NOT NULL"},
    {"occupied_thresh", "double NOT NULL"},
    {"free_thresh", "double NOT NULL"},
    {"rotation", "double"},
    {"edit_layouts", "json DEFAULT ('[]')"},
    {"segmentation", "json DEFAULT ('{}')"},
    {"pre_map_id", "varchar(255) NOT NULL"},
};
// What a lookup reads of a column at most.
size_t Bound(const Column& c) {
  // The definition "json DEFAULT ('[]')" gives 4194304 bytes, while "bigint" or "varchar(255)"
  // gives 65536.
  return std::strncmp(c.definition, "json", 4) == 0 ? kMaxJsonColumn : kMaxTextColumn;
}
const std::pair<const char*, const char*> kIndexes[] = {{"idx_modified", "modified_on"},
                                                        {"idx_uuid", "uuid"}};

// The request trace of one statement: its text (values stay behind "?"
// placeholders), then the rows and the time it took, or its error.
class SqlTrace {
 public:
  // Whether tracing is on is asked once, so the start and end lines of a statement agree.
  explicit SqlTrace(const std::string& what) : on_(robotlibs::trace::Api()) {
    if (on_) robotlibs::trace::Line("sql start " + robotlibs::trace::Cut(what));
  }
  void Done(uint64_t rows) { End("rows=" + std::to_string(rows)); }
  // Hands the error back so that a caller can trace and throw it in one expression.
  base::Error Failed(const base::Error& e) {
    End("error=" + robotlibs::trace::Quoted(e.message()));
    return e;
  }

 private:
  void End(const std::string& what) {
    if (!on_) return;
    // Cleared at the first end, so a statement gets at most one end line.
    on_ = false;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    robotlibs::trace::Line("sql end " + what + " duration=" + robotlibs::trace::Took(took));
  }
  bool on_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Owns the connection and closes it on destruction; a copy of the object would close the same
// handle twice.
class MariaDbMapStore final : public MapStore {
 public:
  MariaDbMapStore(robotlibs::MapStoreSettings s, std::string password)
      : s_(std::move(s)), password_(std::move(password)) {}
  ~MariaDbMapStore() override {
    if (db_) mysql_close(db_);
  }

  // Open reports failure through err; without retry the first failure is thrown, otherwise the
  // loop ends only when a connection stands.
  void Setup(bool retry) override {
    int tries = 0;
    for (;;) {
      std::string err;
      if (Open(password_, err)) return;
      Errorf("models.Setup err: %v", err);
      if (!retry) throw base::Error(err);
      ++tries;
      Infof("Waiting for db ready..., try count: %d", tries);
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
  }

  void SetupMigrate() override {
    // A failed Open leaves db_ null, so a Setup that threw counts here as no Setup at all.
    if (!db_) robotlibs::log::Panicf("ErrorCode: %d, should call models.setup firstly", kErrSetupFirst);
    // Errors of the migration are ignored: the lookups report what matters.
    std::string create = "CREATE TABLE IF NOT EXISTS `work_map` (";
    // Each definition ends in a comma, which lets the primary key clause follow directly; the
    // server demands a key on the AUTO_INCREMENT column.
    for (const auto& c : kColumns) create += std::string("`") + c.name + "` " + c.definition + ",";
    create += "PRIMARY KEY (`id`)";
    for (const auto& [index, column] : kIndexes) {
      create += std::string(",INDEX `") + index + "` (`" + column + "`)";
    }
    create += ") ENGINE=InnoDB DEFAULT CHARSET=utf8";
    // IF NOT EXISTS makes this succeed on a table that is already there, and the steps below then
    // fill in what it lacks.
    if (Exec(create) != 0) return;

    // If this query fails the set is empty and all columns are tried; the server rejects those
    // that exist as duplicates, and that result is ignored.
    std::set<std::string> have = Names(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'work_map'");
    for (const auto& c : kColumns) {
      if (have.count(c.name)) continue;
      std::string def = c.definition;
      // An AUTO_INCREMENT column must be a key from the start, so the key is added within the same
      // ALTER.
      if (std::string(c.name) == "id") def += ", ADD PRIMARY KEY (`id`)";
      Exec("ALTER TABLE `work_map` ADD COLUMN `" + std::string(c.name) + "` " + def);
    }
    // Indexes come after the columns because an index on a missing column would fail. STATISTICS
    // has one row per indexed column, hence DISTINCT.
    std::set<std::string> indexes = Names(
        "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
        "DATABASE() AND TABLE_NAME = 'work_map'");
    for (const auto& [index, column] : kIndexes) {
      if (indexes.count(index)) continue;
      Exec("CREATE INDEX `" + std::string(index) + "` ON `work_map` (`" + column + "`)");
    }
  }

  // The id is parsed before the connection is checked, so malformed text is reported as such even
  // on a store that was not set up.
  std::optional<WorkMap> GetMapById(const std::string& text) override {
    robotlibs::Uuid id = robotlibs::ParseUuidOrThrow(text);
    if (!db_) robotlibs::log::Panicf("ErrorCode: %d, should call models.setup firstly", kErrSetupFirst);
    // The query compares text, so the form the caller typed is replaced by the one String() gives.
    std::string canonical = id.String();
    // Each column comes with its length, and only when it is within its
    // bound: a longer one never crosses the wire.
    std::string sql = "SELECT ";
    // Column c yields result 2c, its length, and result 2c+1, its value. A NULL column gives NULL
    // for both; a value over the bound gives NULL beside a real length, which is how the two are
    // told apart later.
    for (const auto& c : kColumns) {
      std::string col = std::string("`") + c.name + "`";
      sql += "LENGTH(" + col + "), IF(LENGTH(" + col + ") <= " + std::to_string(Bound(c)) + ", " +
             col + ", NULL), ";
    }
    // Drops the ", " after the last pair.
    sql.resize(sql.size() - 2);
    // The index on uuid is not unique, so several live rows may match; the lowest id wins.
    sql +=
        " FROM `work_map` WHERE (deleted = 0 OR deleted IS NULL) AND uuid = ? "
        "ORDER BY id LIMIT 1";
    SqlTrace traced(sql);
    // Closes the statement on each way out, the throws included.
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> st(mysql_stmt_init(db_),
                                                                mysql_stmt_close);
    if (!st || mysql_stmt_prepare(st.get(), sql.data(), sql.size()) != 0) {
      throw traced.Failed(StmtError(st.get()));
    }
    MYSQL_BIND param{};
    // The binding holds pointers to this length and to the text, so both must stay alive until the
    // execute.
    unsigned long param_len = canonical.size();
    param.buffer_type = MYSQL_TYPE_STRING;
    param.buffer = canonical.data();
    param.buffer_length = param_len;
    param.length = &param_len;
    if (mysql_stmt_bind_param(st.get(), &param) != 0 || mysql_stmt_execute(st.get()) != 0) {
      throw traced.Failed(StmtError(st.get()));
    }
    // The 25 columns make 50 results.
    constexpr int kCols = 2 * std::size(kColumns);
    constexpr size_t kSmall = 256;
    MYSQL_BIND out[kCols];
    unsigned long lengths[kCols];
    my_bool nulls[kCols];
    // A first buffer of 256 bytes per result; for a longer value the client cuts the copy but
    // still stores the full length in lengths.
    std::vector<std::string> bufs(kCols, std::string(kSmall, '\0'));
    std::memset(out, 0, sizeof out);
    for (int i = 0; i < kCols; ++i) {
      // The client converts numbers to text as well, so one buffer type serves all columns and
      // Decode does the parsing.
      out[i].buffer_type = MYSQL_TYPE_STRING;
      out[i].buffer = bufs[i].data();
      out[i].buffer_length = kSmall;
      out[i].length = &lengths[i];
      out[i].is_null = &nulls[i];
    }
    if (mysql_stmt_bind_result(st.get(), out) != 0) throw StmtError(st.get());
    int rc = mysql_stmt_fetch(st.get());
    // Only 1 is an error. MYSQL_DATA_TRUNCATED also comes through here and is expected whenever a
    // value exceeds its 256 bytes.
    if (rc == 1) throw traced.Failed(StmtError(st.get()));
    traced.Done(rc == MYSQL_NO_DATA ? 0 : 1);
    if (rc == MYSQL_NO_DATA) return std::nullopt;
    // Every column as text; the long ones fetched again at their full length.
    std::vector<std::optional<std::string>> v(std::size(kColumns));
    for (size_t c = 0; c < std::size(kColumns); ++c) {
      // For zones, c = 11, the length is in slot 22 and the value in slot 23.
      const int len_col = static_cast<int>(2 * c), i = len_col + 1;
      if (nulls[i]) {
        if (nulls[len_col]) continue;  // NULL
        // The length arrives as digits in a padded buffer, so it is cut to its real size before
        // parsing.
        uint64_t size = std::stoull(bufs[len_col].substr(0, lengths[len_col]));
        throw OversizeColumn(kColumns[c].name, size, Bound(kColumns[c]));
      }
      // A value of exactly 256 bytes is complete, as no terminator is needed.
      if (lengths[i] <= kSmall) {
        v[c] = bufs[i].substr(0, lengths[i]);
        continue;
      }
      // A server that sends more than it was asked for is refused all the same.
      if (lengths[i] > Bound(kColumns[c])) {
        throw OversizeColumn(kColumns[c].name, lengths[i], Bound(kColumns[c]));
      }
      // Allocated only after the bound check, so a reported length cannot ask for more than the
      // column's bound.
      std::string s(lengths[i], '\0');
      MYSQL_BIND b{};
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = s.data();
      b.buffer_length = s.size();
      unsigned long len = 0;
      b.length = &len;
      // Reads from the current row at offset 0, so it has to happen before another fetch or the
      // close.
      if (mysql_stmt_fetch_column(st.get(), &b, i, 0) != 0) throw StmtError(st.get());
      v[c] = std::move(s);
    }
    return Decode(v);
  }

 private:
  // Drops any earlier connection first and sets db_ only once connect and ping have both
  // succeeded.
  bool Open(const std::string& password, std::string& err) {
    if (db_) {
      mysql_close(db_);
      db_ = nullptr;
    }
    MYSQL* db = mysql_init(nullptr);
    if (!db) {
      err = "out of memory";
      return false;
    }
    // Options take effect only when set before mysql_real_connect.
    mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8");
    unsigned int timeout = 10;
    mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    std::string host = s_.mysql_address;
    unsigned int port = 3306;
    // The last colon splits the address: "db:3307" gives host "db" and port 3307, while "db" alone
    // keeps 3306.
    if (auto colon = host.rfind(':'); colon != std::string::npos) {
      port = static_cast<unsigned int>(std::stoul(host.substr(colon + 1)));
      host = host.substr(0, colon);
    }
    // The password is never traced.
    SqlTrace traced("connect " + host + ":" + std::to_string(port) + " user=" + s_.mysql_user +
                    " database=" + s_.mysql_database);
    if (!mysql_real_connect(db, host.c_str(), s_.mysql_user.c_str(), password.c_str(),
                            s_.mysql_database.c_str(), port, nullptr, 0) ||
        mysql_ping(db) != 0) {
      // The server's text names the user and host, never the password.
      err = mysql_error(db);
      traced.Failed(base::Error(err));
      // The message lives in the handle, so err had to take its copy before this close.
      mysql_close(db);
      return false;
    }
    traced.Done(0);
    db_ = db;
    return true;
  }

  // Collects the first column of each row; a failed query is traced and gives an empty set.
  std::set<std::string> Names(const char* sql) {
    std::set<std::string> out;
    SqlTrace traced(sql);
    if (mysql_query(db_, sql) != 0) {
      traced.Failed(base::Error(mysql_error(db_)));
      return out;
    }
    // Pulls the whole result to the client, which leaves the connection free for the next
    // statement.
    MYSQL_RES* res = mysql_store_result(db_);
    if (!res) return out;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      if (row[0]) out.insert(row[0]);
    }
    mysql_free_result(res);
    traced.Done(out.size());
    return out;
  }

  // A statement without values (the migration's), traced.
  int Exec(const std::string& sql) {
    SqlTrace traced(sql);
    int rc = mysql_query(db_, sql.c_str());
    if (rc != 0) {
      traced.Failed(base::Error(mysql_error(db_)));
    } else {
      traced.Done(mysql_affected_rows(db_));
    }
    return rc;
  }

  // A null statement means mysql_stmt_init failed, for which there is no handle to ask.
  static base::Error StmtError(MYSQL_STMT* st) {
    return base::Error(st ? mysql_stmt_error(st) : "out of memory");
  }

  // Takes the values in kColumns order. NULL stays empty in the optional fields and becomes 0 or
  // "" in the others.
  static WorkMap Decode(const std::vector<std::optional<std::string>>& v) {
    auto i64 = [](const std::optional<std::string>& s) -> std::optional<int64_t> {
      if (!s) return std::nullopt;
      try {
        // Text that starts with no number and a value out of range both throw here and end in the
        // same error.
        return std::stoll(*s);
      } catch (const std::exception&) {
        throw base::Error("Scan: converting " + base::Quote(*s) + " to an integer");
      }
    };
    auto dbl = [](const std::optional<std::string>& s) -> std::optional<double> {
      if (!s) return std::nullopt;
      try {
        return std::stod(*s);
      } catch (const std::exception&) {
        throw base::Error("Scan: converting " + base::Quote(*s) + " to a number");
      }
    };
    WorkMap m;
    m.CreatedOn = i64(v[0]);
    m.ModifiedOn = i64(v[1]);
    m.DeletedOn = i64(v[2]);
    m.Deleted = i64(v[3]).value_or(0);
    m.ID = static_cast<int32_t>(i64(v[4]).value_or(0));
    m.UUID = ScanUuid(v[5]);
    m.RobotID = v[6].value_or("");
    m.Name = v[7];
    m.Building = v[8];
    m.Floor = v[9];
    m.UserID = v[10];
    // A NULL column gives "", replacing the "[]" a fresh WorkMap starts with; EditLayouts and
    // Segmentation behave alike.
    m.Zones = v[11].value_or("");
    m.OriginalAddr = v[12].value_or("");
    m.PBStreamAddr = v[13].value_or("");
    m.InuseAddr = v[14].value_or("");
    m.Thumbnail = v[15];
    m.ImportPkg = v[16];
    m.Resolution = dbl(v[17]).value_or(0);
    m.Origin = v[18].value_or("");
    m.OccupiedThresh = dbl(v[19]).value_or(0);
    m.FreeThresh = dbl(v[20]).value_or(0);
    m.Rotation = dbl(v[21]);
    m.EditLayouts = v[22].value_or("");
    m.Segmentation = v[23].value_or("");
    m.PreMapID = v[24].value_or("");
    return m;
  }

  // NULL and "" read as the nil id; 16 bytes as the raw value; text parsed.
  static robotlibs::Uuid ScanUuid(const std::optional<std::string>& v) {
    if (!v || v->empty()) return robotlibs::Uuid::Nil();
    if (v->size() == 16) {
      robotlibs::Uuid u;
      std::memcpy(u.bytes.data(), v->data(), 16);
      return u;
    }
    std::string err;
    auto u = robotlibs::ParseUuid(*v, err);
    if (!u) throw base::Error("Scan: " + err);
    return *u;
  }

  robotlibs::MapStoreSettings s_;
  // Kept because each attempt of Setup passes it to Open again.
  std::string password_;
  MYSQL* db_ = nullptr;
};

}  // namespace

// Only builds the object; nothing connects until Setup.
std::unique_ptr<MapStore> NewMapStore(const robotlibs::MapStoreSettings& settings,
                                      std::string password) {
  return std::make_unique<MariaDbMapStore>(settings, std::move(password));
}

}  // namespace cmd::customer

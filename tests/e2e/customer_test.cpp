// Customer maps and zones against the sandbox's customer API server: a map
// engineer's day, copies between environments, segment sets, and how bad
// input, failing services and broken answers reach the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sandbox.h"
#include "src/testing/screen_width.h"

namespace {

using nlohmann::json;

// Stands in NextVersion for "no newer version": the map that an update creates carries it, and
// import-zone-seg-set filters on it to get the current zones only.
const std::string kNil = "00000000-0000-0000-0000-000000000000";
// Delete writes this id into NextVersion instead of removing the record, so a deleted map or zone
// can still be read and shows this id as its next version.
const std::string kGone = "ffffffff-ffff-ffff-ffff-ffffffffffff";

using e2e::Wire;
using e2e::Wires;

// Back from the wire form to canonical text.
std::string Canon(const json& wire) {
  // The position of a character is its six-bit value, so the order matters: 'A' gives 0, 'a' gives
  // 26 and '/' gives 63.
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64 = wire.at("uuid"), bytes;
  // The accumulator is never cleared. Bits already used move up and fall off the unsigned value,
  // and the 0xFF mask below hides those that are still there.
  uint32_t acc = 0;
  int bits = 0;
  for (char c : b64) {
    // Padding ends the data. An id of 16 bytes takes 22 characters, or 132 bits: 128 make the
    // bytes and the last 4 are left over and dropped.
    if (c == '=') break;
    acc = (acc << 6) | static_cast<uint32_t>(abc.find(c));
    bits += 6;
    // A byte is ready once 8 bits are waiting. After two characters there are 12, so the upper 8
    // go out and 4 wait for the next character.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // Through unsigned char, because a plain char may be signed and a byte from 0x80 up would then
    // be negative.
    out += hex[(static_cast<unsigned char>(bytes[i]) >> 4) & 15];
    out += hex[static_cast<unsigned char>(bytes[i]) & 15];
  }
  return out;
}

// Columns a terminal gives the text (the seeds hold CJK and ASCII only).
size_t Width(const std::string& s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte of a UTF-8 character tells its length. The text must be valid UTF-8: a stray
    // continuation byte would be taken for the start of a two-byte character and the next byte
    // skipped.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Three bytes stand for a CJK character of two columns. "大厅一层" has 12 bytes and 8 columns,
    // "A座" has 4 bytes and 3 columns. An emoji of four bytes or a combining accent would be
    // counted as one column, so such names need ScreenWidth instead.
    w += len == 3 ? 2 : 1;
    i += len;
  }
  return w;
}

// Works byte by byte, which is enough for headers and footers in ASCII. The cast is needed because
// toupper is undefined for negative values other than EOF.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The box the commands print, written out here on its own.
std::string Box(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::string>& footer = {}) {
  // Rows do not count here, so no row may have more cells than the longer of header and footer;
  // the width vector has no place for them.
  size_t cols = std::max(header.size(), footer.size());
  std::vector<size_t> w(cols, 0);
  auto measure = [&](const std::vector<std::string>& r, bool up) {
    // Measures the text as it will be printed, that is, after upper-casing for the header and
    // footer.
    for (size_t i = 0; i < r.size(); ++i) w[i] = std::max(w[i], Width(up ? Upper(r[i]) : r[i]));
  };
  measure(header, true);
  for (const auto& r : rows) measure(r, false);
  measure(footer, true);
  std::string line = "+";
  // Two more dashes than the column is wide, for the space on either side of the cell. A column of
  // ids, 36 wide, gets 38.
  for (size_t x : w) line += std::string(x + 2, '-') + "+";
  line += "\n";
  auto row = [&](const std::vector<std::string>& r, bool up) {
    std::string out = "|";
    // Runs over all columns and not over the cells given, so a short row is filled up with blank
    // cells and the right border stays in line.
    for (size_t i = 0; i < cols; ++i) {
      std::string c = i < r.size() ? (up ? Upper(r[i]) : r[i]) : "";
      // Pads by columns on screen, not by bytes. The subtraction cannot wrap below zero, because
      // the same text was measured into w before.
      out += " " + c + std::string(w[i] - Width(c), ' ') + " |";
    }
    return out + "\n";
  };
  // Without rows and footer this still gives four lines: rule, header, rule, and the closing rule
  // from the return below. Commands with nothing to list are held to that form.
  std::string out = line + row(header, true) + line;
  for (const auto& r : rows) out += row(r, false);
  if (!footer.empty()) out += line + row(footer, true);
  return out + line;
}

const std::vector<std::string> kMapHeader = {"#", "Name", "Created At", "Next Version",
                                             "Customer Id"};

// The cells follow the order of kMapHeader. Each of these fields must be there and be a string: a
// const json does not add a missing key, and another type throws on conversion.
std::vector<std::string> MapRow(const json& m) {
  return {m["id"], m["name"], m["created_at"], m["next_version"], m["customer_id"]};
}

// Fixture for the customer commands. A test takes its expected values from the seeds, runs a
// command, compares the output with Box, and then takes the recorded service calls to check what
// was sent, where and in which order. Without an argument everything refers to the environment
// given to the constructor.
class Customer : public e2e::SandboxTest {
 protected:
  explicit Customer(std::string env = "TESTING") : SandboxTest(std::move(env)) {
    cwd_ = home_.path();
  }
  // An empty env means the fixture's own. Tests name another one to read back what a copy left
  // there, or to show that a command's own flag wins over it.
  e2e::Result Run(std::vector<std::string> args, const std::string& env = "") {
    return RunIn(env.empty() ? env_ : env, args);
  }
  const json& Seeds(const std::string& env = "") { return sb_.customer(env.empty() ? env_ : env); }
  // Zones and maps are numbered from 1 in the tests, so Zone(1) is the first seeded zone; 0 is not
  // a valid number.
  const json& Zone(int n, const std::string& env = "") { return Seeds(env)["zones"][n - 1]; }
  const json& Map(int n, const std::string& env = "") { return Seeds(env)["maps"][n - 1]; }
  // Hands over the calls recorded since the last time and leaves none behind. That is why some
  // tests call it and ignore the result: it drops the calls of the reads in between, so that the
  // next indexes start at 0.
  std::vector<json> Calls() { return sb_.Requests(); }
  // The method is given with its service, as in "OperateMapServer/ListMap". Calls to other methods
  // are taken as well and thrown away, so they cannot be checked afterwards.
  std::vector<json> Calls(const std::string& method) {
    std::vector<json> out;
    for (auto& r : sb_.Requests()) {
      if (r["method"] == "/manage_task_map." + method) out.push_back(r);
    }
    return out;
  }
  static std::vector<std::string> Methods(const std::vector<json>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      std::string m = c["method"];
      // Keeps only what follows the last slash: a call to
      // "/manage_task_map.OperateMapServer/ListMap" in QA becomes "QA ListMap". One comparison
      // then covers order, number and environment of the calls.
      out.push_back(c["env"].get<std::string>() + " " + m.substr(m.rfind('/') + 1));
    }
    return out;
  }
};

// Listing runs in an environment of its own, so that its pages hold exactly
// the seeded maps.
class MapPages : public Customer {
 protected:
  MapPages() : Customer("QA") {}
};

TEST_F(MapPages, FirstPageHasANextOffsetFooterAndTheLastNone) {
  const json& maps = Seeds()["maps"];
  ASSERT_EQ(maps.size(), 23u);
  std::vector<std::vector<std::string>> first, rest;
  // The page size is 20, so 20 of the 23 maps belong on the first page and 3 on the second.
  for (size_t i = 0; i < maps.size(); ++i) (i < 20 ? first : rest).push_back(MapRow(maps[i]));

  auto r = Run({"customer", "map", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The four empty cells push the offset under the last column.
  EXPECT_EQ(r.out, Box(kMapHeader, first, {"", "", "", "", "Next Offset @20"}));
  // Spelled out by hand, so that a mistake in Box itself cannot hide one in the command: the
  // footer is in upper case and padded to the 36 columns of an id.
  EXPECT_NE(r.out.find("| NEXT OFFSET @20                      |\n"), std::string::npos);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["env"], "QA");
  EXPECT_EQ(calls[0]["method"], "/manage_task_map.OperateMapServer/ListMap");
  // No offset is sent for the first page; compare the request for the second page below.
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"paging": {"limit": 20}})"));

  r = Run({"customer", "map", "list", "-o", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Box(kMapHeader, rest));
  calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"paging": {"offset": 20, "limit": 20}})"));
}

TEST_F(MapPages, ZoneListsPageTheirOwnWay) {
  // The long form of -o. The 40 lies beyond the seeded zones, which also fit on one page without a
  // footer.
  auto r = Run({"customer", "zone", "list-data", "--offset", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Past the end: the four-line empty table.
  EXPECT_EQ(r.out, Box({"#", "Created At", "Next Version", "ZoneNative Id", "Customer Id"}, {}));
  auto calls = Calls("OperateZoneServer/ListZoneData");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"paging": {"offset": 40, "limit": 20}})"));

  r = Run({"customer", "zone", "list-data"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<std::string>> rows;
  for (const auto& z : Seeds()["zones"]) {
    // The "#" here is the id of the zone data, and the info id has a column of its own.
    rows.push_back({z["data_id"], z["created_at"], z["next_version"], z["info_id"], z["customer_id"]});
  }
  EXPECT_EQ(r.out, Box({"#", "Created At", "Next Version", "ZoneNative Id", "Customer Id"}, rows));

  r = Run({"customer", "zone", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  rows.clear();
  for (const auto& z : Seeds()["zones"]) {
    // This list is about zone info, so its "#" is the info id and not the data id.
    rows.push_back({z["info_id"], z["name"], z["building"], z["floor"], z["created_at"], z["customer_id"]});
  }
  EXPECT_EQ(r.out, Box({"#", "Name", "Building", "Floor", "Created At", "Customer Id"}, rows));
  // The wide names are measured as a terminal shows them.
  EXPECT_NE(r.out.find("| 大厅一层  | A座      | 1     |"), std::string::npos) << r.out;
}

// The steps build on each other and cannot be reordered. A map is created as v1, renamed into v2,
// given other zones as v3 and then deleted. An update never changes a map in place: it creates a
// new one and sets NextVersion of the old one to it, so the chain runs from v1 over v2 to v3 and
// ends in kGone.
TEST_F(Customer, AMapEngineersDay) {
  const json& z1 = Zone(1);
  const json& z2 = Zone(2);
  const json& z3 = Zone(3);
  const std::string customer = Seeds()["customers"][0];

  // Read one of the seeded maps.
  auto r = Run({"customer", "map", "read", "-m", Map(2)["id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Reading a map object\n" + Box(kMapHeader, {MapRow(Map(2))}));
  EXPECT_EQ(Calls("OperateMapServer/ReadMapById")[0]["request"], json({{"id", Wire(Map(2)["id"])}}));

  // Its zones: the live relations only.
  r = Run({"customer", "map", "list-zones-of-map", "-m", Map(2)["id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Box({"Zone Id"}, {{z1["data_id"]}, {z2["data_id"]}, {z3["data_id"]}}));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"], json({{"filter", {{"MapId", Wire(Map(2)["id"])}}}}));

  // Create a map from two zones.
  r = Run({"customer", "map", "create", "-n", "North wing", "-c", customer, "-z",
           z1["data_id"].get<std::string>() + "," + z2["data_id"].get<std::string>()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Creating a new map object\n");
  calls = Calls();
  // One relation for each zone in the comma-separated list, in the order given, and only after the
  // map they refer to.
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"TESTING CreateMap", "TESTING CreateMapZoneRelation",
                                      "TESTING CreateMapZoneRelation"}));
  const json payload = calls[0]["request"]["payload"];
  // The command makes up the id itself, so the test has to learn it from the request. Later steps
  // use it in its text form as an argument.
  const std::string v1 = Canon(payload["Id"]);
  // Compares the whole payload, so a field that is not expected fails too. A fresh map is sent
  // without NextVersion, unlike the copy made by an update.
  EXPECT_EQ(payload, json({{"Id", Wire(v1)}, {"Name", "North wing"}, {"CustomerId", Wire(customer)}}));
  EXPECT_EQ(calls[1]["request"]["payload"], json({{"map_id", Wire(v1)}, {"zone_id", Wire(z1["data_id"])}}));
  EXPECT_EQ(calls[2]["request"]["payload"], json({{"map_id", Wire(v1)}, {"zone_id", Wire(z2["data_id"])}}));

  // Rename it: a new version with the same zones, the old one linked to it.
  r = Run({"customer", "map", "update", "-m", v1, "-n", "North wing 2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating a map object\n");
  calls = Calls();
  // The new version is created before the old one is linked to it, so the link never points to a
  // map that is not there. The relations follow last, copied from those just listed.
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"TESTING ReadMapById", "TESTING CreateMap",
                                      "TESTING ListMapZoneRelation", "TESTING UpdateMap",
                                      "TESTING CreateMapZoneRelation",
                                      "TESTING CreateMapZoneRelation"}));
  const json created = calls[1]["request"]["payload"];
  const std::string v2 = Canon(created["Id"]);
  EXPECT_NE(v2, v1);
  EXPECT_EQ(created["Name"], "North wing 2");
  EXPECT_EQ(created["CustomerId"], Wire(customer));
  EXPECT_EQ(created["NextVersion"], Wire(kNil));  // a full copy of the old map
  EXPECT_EQ(calls[3]["request"]["payload"]["Id"], Wire(v1));
  EXPECT_EQ(calls[3]["request"]["payload"]["NextVersion"], Wire(v2));
  // The map goes back as a whole, without a field mask; only the relation updates of the next step
  // have one.
  EXPECT_FALSE(calls[3]["request"].contains("gerogeri_gegege"));
  r = Run({"customer", "map", "list-zones-of-map", "-m", v2});
  EXPECT_EQ(r.out, Box({"Zone Id"}, {{z1["data_id"]}, {z2["data_id"]}}));
  // The old version keeps its relations live.
  r = Run({"customer", "map", "list-zones-of-map", "-m", v1});
  EXPECT_EQ(r.out, Box({"Zone Id"}, {{z1["data_id"]}, {z2["data_id"]}}));
  r = Run({"customer", "map", "read", "-m", v1});
  EXPECT_NE(r.out.find("| " + v1 + " | North wing | "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" | " + v2 + " | " + customer + " |\n"), std::string::npos) << r.out;
  // Drops the calls of the three reads above, so that calls[0] below is the first call of the next
  // update.
  Calls();

  // Replace its zones: the old relations are marked deleted by field mask.
  r = Run({"customer", "map", "update", "-m", v2, "-z", z3["data_id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  calls = Calls();
  // Compared with the rename, the new map gets one relation, for z3, and the two relations of v2
  // are updated at the end. They are marked only after the new one exists.
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"TESTING ReadMapById", "TESTING CreateMap",
                                      "TESTING ListMapZoneRelation", "TESTING UpdateMap",
                                      "TESTING CreateMapZoneRelation",
                                      "TESTING UpdateMapZoneRelation",
                                      "TESTING UpdateMapZoneRelation"}));
  const std::string v3 = Canon(calls[1]["request"]["payload"]["Id"]);
  // Only zones were given, so the name comes over from the old version.
  EXPECT_EQ(calls[1]["request"]["payload"]["Name"], "North wing 2");
  EXPECT_EQ(calls[4]["request"]["payload"], json({{"map_id", Wire(v3)}, {"zone_id", Wire(z3["data_id"])}}));
  // The calls 5 and 6 are the updates of the two old relations, to z1 and z2.
  for (int i : {5, 6}) {
    const json& req = calls[i]["request"];
    // JSON writes the field mask path deleted_at in camel case.
    EXPECT_EQ(req["gerogeri_gegege"], "deletedAt");
    std::set<std::string> keys;
    for (auto& [k, v] : req["payload"].items()) keys.insert(k);
    // With the mask only the id and the changed field are sent. A further key here would mean that
    // the command sends more than it wants changed.
    EXPECT_EQ(keys, (std::set<std::string>{"Id", "DeletedAt"}));
  }
  r = Run({"customer", "map", "list-zones-of-map", "-m", v3});
  EXPECT_EQ(r.out, Box({"Zone Id"}, {{z3["data_id"]}}));
  // The second version's relations are deleted now.
  r = Run({"customer", "map", "list-zones-of-map", "-m", v2});
  EXPECT_EQ(r.out, Box({"Zone Id"}, {}));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
  Calls();

  // Delete the newest version and an old map without relations.
  r = Run({"customer", "map", "delete", "-m", v3 + "," + Map(5)["id"].get<std::string>()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Deleting a map object\n");
  calls = Calls();
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"TESTING ListMapZoneRelation", "TESTING UpdateMapZoneRelation",
                                      "TESTING ReadMapById", "TESTING UpdateMap",
                                      "TESTING ListMapZoneRelation", "TESTING ReadMapById",
                                      "TESTING UpdateMap"}));
  // Delete sends the relation back whole, with its map id and no mask, while the update above sent
  // two fields and a mask.
  EXPECT_FALSE(calls[1]["request"].contains("gerogeri_gegege"));
  EXPECT_EQ(calls[1]["request"]["payload"]["map_id"], Wire(v3));
  EXPECT_TRUE(calls[1]["request"]["payload"].contains("DeletedAt"));
  // The calls 3 and 6 are the UpdateMap calls of the two maps.
  EXPECT_EQ(calls[3]["request"]["payload"]["NextVersion"], Wire(kGone));
  EXPECT_EQ(calls[6]["request"]["payload"]["NextVersion"], Wire(kGone));
  r = Run({"customer", "map", "read", "-m", v3});
  EXPECT_NE(r.out.find(" | " + kGone + " | "), std::string::npos) << r.out;
  r = Run({"customer", "map", "list-zones-of-map", "-m", v3});
  EXPECT_EQ(r.out, Box({"Zone Id"}, {}));
}

// A map named to attack the terminal: a listing on a terminal shows the name
// escaped and every line of its box as wide as the others on screen; to a
// pipe the name goes byte for byte.
TEST_F(Customer, AHostileMapNameCannotBreakAListingOnATerminal) {
  // Holds what could change a screen: escape sequences that clear it and set its title, a bell, a
  // carriage return, a tab, marks that turn the text direction, and characters without width. The
  // CJK word, the accent and the emoji are ordinary text and must come through.
  const std::string hostile =
      "\x1b[2J\x1b]0;owned\a\rfake\tname\u202e\u2066gpj.exe\u2069\u202c 地图 e\u0301 "
      "\U0001F600\u200b\u00ad";
  // The doubled backslashes make this the visible text, for instance the four characters \x1b in
  // place of one escape byte. The CJK word, the combining accent and the emoji stand as in the
  // original name.
  const std::string shown =
      "\\x1b[2J\\x1b]0;owned\\a\\rfake\\tname\\u202e\\u2066gpj.exe\\u2069\\u202c 地图 e\u0301 "
      "\U0001F600\\u200b\\u00ad";
  auto r = Run({"customer", "map", "create", "-n", hostile, "-c", Seeds()["customers"][0], "-z",
                 Zone(1)["data_id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  auto created = Calls("OperateMapServer/CreateMap");
  ASSERT_EQ(created.size(), 1u);
  const std::string id = Canon(created[0]["request"]["payload"]["Id"]);

  // The page of the listing that holds it.
  std::vector<std::string> list;
  // Other tests add maps to TESTING too, so the page is not known beforehand. The loop ends at the
  // page with the id, or fails the test at the last page, which has no offset footer.
  for (int offset = 0;; offset += 20) {
    // Kept outside the loop, because the same page is listed again on a terminal below.
    list = {"customer", "map", "list", "-o", std::to_string(offset)};
    r = Run(list);
    ASSERT_EQ(r.status, 0) << r.err;
    if (r.out.find(id) != std::string::npos) break;
    ASSERT_NE(r.out.find("NEXT OFFSET @"), std::string::npos) << "the new map is not listed";
  }
  EXPECT_NE(r.out.find("| " + id + " | " + hostile + " | "), std::string::npos) << r.out;

  e2e::PtyChild t(e2e::CliPath(), list, Opts());
  ASSERT_EQ(t.Wait(), 0) << t.output();
  const std::string& screen = t.output();
  // The carriage return is looked for with the word after it, since the terminal's own line ends
  // hold one as well.
  for (const char* raw : {"\x1b", "\rfake", "\t", "\u202e", "\u2066", "\u200b", "\u00ad"}) {
    EXPECT_EQ(screen.find(raw), std::string::npos) << testing::PrintToString(raw) << screen;
  }
  EXPECT_NE(screen.find("| " + id + " | " + shown + " | "), std::string::npos) << screen;
  std::vector<std::string> box;
  // Lines on the terminal end in "\r\n". Only those that begin like a part of the box are kept, so
  // other output does not disturb the comparison.
  for (size_t at = 0, end; (end = screen.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = screen.substr(at, end - at);
    if (!line.empty() && (line[0] == '+' || line[0] == '|')) box.push_back(line);
  }
  // A box with at least one row has five lines: rule, header, rule, row, rule. Fewer would make
  // the loop below prove little.
  ASSERT_GE(box.size(), 5u) << screen;
  // Width would be wrong here: it counts the emoji as one column and gives the combining accent a
  // column of its own.
  const int width = testing_support::ScreenWidth(box[0]);
  // Without this, lines that all measure zero or fail to be measured alike would pass as equally
  // wide.
  EXPECT_GT(width, 0);
  for (const auto& line : box) EXPECT_EQ(testing_support::ScreenWidth(line), width) << line;
}

TEST_F(Customer, UpdateWithNothingToChangeMakesNoCall) {
  // The id is malformed on purpose. With no flag that changes something it is not even parsed,
  // whereas the same command with -n fails on a bad id in MalformedIdsFailBeforeAnyCall.
  auto r = Run({"customer", "map", "update", "-m", "not-an-id"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating a map object\n");
  EXPECT_TRUE(Calls().empty());
}

// Zone commands in an environment that nothing else changes.
class Zones : public Customer {
 protected:
  Zones() : Customer("QA") {}
};

TEST_F(Zones, ReadUpdateAndDeleteAZone) {
  const json& z = Zone(2);
  const std::vector<std::string> header = {"#", "Created At", "Name", "Building", "Floor",
                                           "Next Version", "ZoneNative Id", "Customer Id"};
  // Takes only the columns that the steps below change. The ids, the creation time and the
  // customer must stay the same through updates and deletion.
  auto row = [&](const std::string& name, const std::string& building, const std::string& floor,
                 const std::string& next) {
    return std::vector<std::string>{z["data_id"], z["created_at"], name, building, floor, next,
                                    z["info_id"], z["customer_id"]};
  };
  auto r = Run({"customer", "zone", "read", "-z", z["data_id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Reading a zone object\n" + Box(header, {row("Kitchen", "B", "2", kNil)}));
  auto calls = Calls();
  // The zone data is read first because it holds the id of the zone info, which has the name,
  // building and floor.
  ASSERT_EQ(Methods(calls), (std::vector<std::string>{"QA ReadZoneDataById", "QA ReadZoneInfoById"}));
  EXPECT_EQ(calls[1]["request"], json({{"id", Wire(z["info_id"])}}));

  // Only the zone id: the zone info goes back as it was read.
  r = Run({"customer", "zone", "update", "-z", z["data_id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating a zone object\n");
  calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  // Serves as the base for the expected payloads below, so that each later update is checked in
  // full and not just in the changed fields.
  const json unchanged = calls[2]["request"]["payload"];
  EXPECT_EQ(unchanged["Name"], "Kitchen");
  EXPECT_EQ(unchanged["Rotation"], z["rotation"]);
  EXPECT_FALSE(calls[2]["request"].contains("gerogeri_gegege"));

  // Rotation 0 cannot be set: the stored rotation stays.
  r = Run({"customer", "zone", "update", "-z", z["data_id"], "-n", "Kitchen east", "-f", "3",
           "-r", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  calls = Calls("OperateZoneServer/UpdateZoneInfo");
  ASSERT_EQ(calls.size(), 1u);
  // The rotation is left as it was in the expected payload, although -r 0 is given.
  json want = unchanged;
  want["Name"] = "Kitchen east";
  want["Floor"] = "3";
  EXPECT_EQ(calls[0]["request"]["payload"], want);
  r = Run({"customer", "zone", "update", "-z", z["data_id"], "-b", "B2", "-r", "12.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  calls = Calls("OperateZoneServer/UpdateZoneInfo");
  // Goes on from the earlier expectation: the name and floor set by the last update must still be
  // there, as the command reads the stored info and changes only what its flags name.
  want["Building"] = "B2";
  want["Rotation"] = 12.5;
  EXPECT_EQ(calls[0]["request"]["payload"], want);
  r = Run({"customer", "zone", "read", "-z", z["data_id"]});
  EXPECT_EQ(r.out, "Reading a zone object\n" + Box(header, {row("Kitchen east", "B2", "3", kNil)}));
  Calls();

  r = Run({"customer", "zone", "delete", "-z", z["data_id"]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Deleting a zone object\n");
  calls = Calls();
  // Deleting touches both records, the info first and the zone data last.
  ASSERT_EQ(Methods(calls), (std::vector<std::string>{"QA ReadZoneDataById", "QA ReadZoneInfoById",
                                                      "QA UpdateZoneInfo", "QA UpdateZoneData"}));
  EXPECT_TRUE(calls[2]["request"]["payload"].contains("DeletedAt"));
  EXPECT_EQ(calls[3]["request"]["payload"]["NextVersion"], Wire(kGone));
  // No new version: the zone data keeps its id and lists.
  EXPECT_EQ(calls[3]["request"]["payload"]["Id"], Wire(z["data_id"]));
  EXPECT_EQ(calls[3]["request"]["payload"]["SegIds"]["uuids"], Wires(z["seg_ids"]));
  r = Run({"customer", "zone", "read", "-z", z["data_id"]});
  // The zone can be read after deletion with its last name, building and floor; only the next
  // version differs.
  EXPECT_EQ(r.out, "Reading a zone object\n" + Box(header, {row("Kitchen east", "B2", "3", kGone)}));
}

TEST_F(Customer, CopyAZoneWithinStaging0AndToStaging1) {
  const json& z = Zone(2, "STAGING0");
  const std::string customer = Seeds("STAGING0")["customers"][1];
  // Takes the id of a zone under -m, not that of a map. The command is run with TESTING, yet the
  // calls below all go to STAGING0: this copy does not follow the environment it is run in.
  auto r = Run({"customer", "map", "copy", "-m", z["data_id"], "-c", customer, "-r", "Kitchen copy"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto calls = Calls();
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"STAGING0 ReadZoneDataById", "STAGING0 ReadZoneInfoById",
                                      "STAGING0 ReadZoneVerificationById",
                                      "STAGING0 CreateZoneData", "STAGING0 CreateZoneInfo",
                                      "STAGING0 CreateZoneVerification"}));
  const json d = calls[3]["request"]["payload"];
  // Two new ids are enough for three records: a is the zone data, and b is shared by the info and
  // the verification.
  const std::string a = Canon(d["Id"]), b = Canon(d["ZoneNativeId"]);
  EXPECT_EQ(r.out, "new zoneDataID:  " + a + "\nnew zoneInfoID:  " + b +
                       "\nnew verificationID:  " + b + "\nnew name:  Kitchen copy\n");
  EXPECT_EQ(d["CustomerId"], Wire(customer));
  EXPECT_EQ(d["SegIds"]["uuids"], Wires(z["seg_ids"]));
  const json i = calls[4]["request"]["payload"];
  EXPECT_EQ(i["Id"], Wire(b));
  EXPECT_EQ(i["Name"], "Kitchen copy");
  EXPECT_EQ(i["CustomerId"], Wire(z["customer_id"]));  // the info keeps the source's customer
  const json v = calls[5]["request"]["payload"];
  EXPECT_EQ(v["Id"], Wire(b));
  EXPECT_EQ(v["zone_data_id"], Wire(z["data_id"]));

  // Read back in STAGING0.
  r = Run({"customer", "zone", "read", "-z", a}, "STAGING0");
  ASSERT_EQ(r.status, 0) << r.err;
  // The row shows the source's creation time, so the copy does not get one of its own. The
  // customer is the new one, taken from the zone data.
  EXPECT_NE(r.out.find("| " + a + " | " + z["created_at"].get<std::string>() +
                       " | Kitchen copy | B        | 2     | " + kNil + " | " + b + " | " +
                       customer + " |\n"),
            std::string::npos)
      << r.out;
  Calls();

  r = Run({"customer", "map", "copy-to-staging1", "-m", z["data_id"], "-c", customer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  calls = Calls();
  // Reads from one environment and writes to the other. Unlike the copy above it leaves the
  // verification out, and it prints nothing.
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"STAGING0 ReadZoneDataById", "STAGING0 ReadZoneInfoById",
                                      "STAGING1 CreateZoneData", "STAGING1 CreateZoneInfo"}));
  const std::string a1 = Canon(calls[2]["request"]["payload"]["Id"]);
  const std::string b1 = Canon(calls[3]["request"]["payload"]["Id"]);
  // The new zone data must point to the new info, not to the one in STAGING0.
  EXPECT_EQ(calls[2]["request"]["payload"]["ZoneNativeId"], Wire(b1));
  EXPECT_EQ(calls[2]["request"]["payload"]["PoiIds"]["uuids"], Wires(z["poi_ids"]));
  r = Run({"customer", "zone", "read", "-z", a1}, "STAGING1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| " + a1 + " | " + z["created_at"].get<std::string>() +
                       " | Kitchen | B        | 2     | " + kNil + " | " + b1 + " | " + customer +
                       " |\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Customer, CopyAllDataFromStaging0ToTestingKeepsEveryId) {
  const json& z = Zone(1, "STAGING0");
  const std::string customer = Seeds("STAGING0")["customers"][1];
  // The environments are given as numbers: 0 is STAGING0, 1 is STAGING1 and 2 is TESTING.
  auto r = Run({"customer", "map", "copy-all-data", "-z", z["data_id"], "-s", "0", "-t", "2", "-c",
                customer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "check params\nget source data\ncreate target data\nsuccess\n");
  auto calls = Calls();
  // The parts come first, each kind listed on the source and then created on the target, and the
  // three zone records last. If a call fails on the way, the target keeps the parts without the
  // zone.
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{
                "STAGING0 ReadZoneDataById", "STAGING0 ReadZoneInfoById",
                "STAGING0 ReadZoneVerificationById", "STAGING0 ListPoi", "TESTING CreatePoi",
                "TESTING CreatePoi", "TESTING CreatePoi", "STAGING0 ListSeg", "TESTING CreateSeg",
                "TESTING CreateSeg", "STAGING0 ListEditLayout", "TESTING CreateEditLayout",
                "TESTING CreateZoneInfo", "TESTING CreateZoneData", "TESTING CreateZoneVerification"}));
  EXPECT_EQ(calls[3]["request"], json({{"filter", {{"ids", {{"uuids", Wires(z["poi_ids"])}}}}}}));
  for (int i = 0; i < 3; ++i) {
    // Created one by one in the order of the zone's list, as the calls 4 to 6.
    EXPECT_EQ(calls[4 + i]["request"]["payload"]["id"], Wire(z["poi_ids"][i]));
  }
  EXPECT_EQ(calls[8]["request"]["payload"]["Id"], Wire(z["seg_ids"][0]));
  EXPECT_EQ(calls[11]["request"]["payload"]["id"], Wire(z["layout_ids"][0]));
  // The info and the verification have the same id, here as in the source; the zone data has its
  // own.
  EXPECT_EQ(calls[12]["request"]["payload"]["Id"], Wire(z["info_id"]));
  EXPECT_EQ(calls[12]["request"]["payload"]["CustomerId"], Wire(customer));
  EXPECT_EQ(calls[13]["request"]["payload"]["Id"], Wire(z["data_id"]));
  EXPECT_EQ(calls[14]["request"]["payload"]["Id"], Wire(z["info_id"]));

  // Read back in TESTING: the same ids, the new customer.
  r = Run({"customer", "zone", "read", "-z", z["data_id"]}, "TESTING");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Reading a zone object\n" +
                       Box({"#", "Created At", "Name", "Building", "Floor", "Next Version",
                            "ZoneNative Id", "Customer Id"},
                           {{z["data_id"], z["created_at"], "大厅一层", "A座", "1", kNil,
                             z["info_id"], customer}}));
  Calls();

  // A zone without points of interest or edit layouts, to STAGING1.
  const json& old = Zone(4, "STAGING0");
  r = Run({"customer", "map", "copy-all-data", "-z", old["data_id"], "-s", "0", "-t", "1", "-c",
           customer});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each missing kind is reported on a line of its own, and the copy still succeeds.
  EXPECT_EQ(r.out,
            "check params\nget source data\nno poi data\nno edit layout data\ncreate target data\nsuccess\n");
  calls = Calls();
  for (const auto& m : Methods(calls)) {
    // Covers the list calls too: with an empty id list the command does not ask the source at all.
    EXPECT_EQ(m.find("Poi"), std::string::npos) << m;
    EXPECT_EQ(m.find("EditLayout"), std::string::npos) << m;
  }
  EXPECT_EQ(Calls().size(), 0u);

  // Copying again meets the records already there: the command fails with
  // the service's answer.
  r = Run({"customer", "map", "copy-all-data", "-z", z["data_id"], "-s", "0", "-t", "2", "-c",
           customer});
  EXPECT_EQ(r.status, 2);
  // The points of interest are the first thing created, so the first of them is what the repeated
  // copy runs into.
  EXPECT_EQ(r.err, "rpc error: code = AlreadyExists desc = poi " + z["poi_ids"][0].get<std::string>() +
                       " already exists\n");
}

TEST_F(Customer, ZonesGetTheirSegmentSetAndSubTasksFollow) {
  // TESTING through --env 2: zones 2 and 5 have segments and no set; zone 1
  // has a set, zone 3 no segments, zone 4 is an old version.
  const json& z2 = Zone(2);
  const json& z5 = Zone(5);
  // Run with QA, but every call below goes to TESTING, so the flag decides.
  auto r = Run({"customer", "map", "import-zone-seg-set", "-e", "2"}, "QA");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "zone id is " + z2["data_id"].get<std::string>() + "\nzone id is " +
                       z5["data_id"].get<std::string>() + "\n");
  auto calls = Calls();
  // Zone 2 takes the first six calls after the list: its own update, the list of its sub tasks and
  // three updates, while zone 5 has a single sub task. Each zone is finished before the next one
  // begins.
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"TESTING ListZoneData", "TESTING UpdateZoneData",
                                      "TESTING ListSubTask", "TESTING UpdateSubTask",
                                      "TESTING UpdateSubTask", "TESTING UpdateSubTask",
                                      "TESTING UpdateZoneData", "TESTING ListSubTask",
                                      "TESTING UpdateSubTask"}));
  // Asks for current zones only, which is how zone 4 stays out. Zones 1 and 3 are in the answer
  // and are skipped without a call.
  EXPECT_EQ(calls[0]["request"], json({{"filter", {{"NextVersion", Wire(kNil)}}}}));
  const json update = calls[1]["request"];
  EXPECT_FALSE(update.contains("gerogeri_gegege"));
  ASSERT_EQ(update["payload"]["SegSets"]["SegSets"].size(), 1u);
  const json set = update["payload"]["SegSets"]["SegSets"][0];
  EXPECT_EQ(set["Name"], "分区1");
  EXPECT_EQ(set["SegIds"]["uuids"], Wires(z2["seg_ids"]));
  // The zone data goes back whole and without a mask, so its other lists have to be in the
  // payload.
  EXPECT_EQ(update["payload"]["PoiIds"]["uuids"], Wires(z2["poi_ids"]));
  EXPECT_EQ(calls[2]["request"],
            json({{"filter", {{"ZoneID", Wire(z2["data_id"])}, {"NextVersion", Wire(kNil)}}}}));
  // Absent and nil set ids take the new set; another set's id stays.
  const json& tasks = z2["sub_tasks"];
  EXPECT_EQ(calls[3]["request"]["payload"]["Id"], Wire(tasks[0]["id"]));
  EXPECT_EQ(calls[3]["request"]["payload"]["SegSetId"], set["Id"]);
  EXPECT_EQ(calls[4]["request"]["payload"]["SegSetId"], set["Id"]);
  // The third sub task is sent back as well, only with its set id unchanged; that is why there are
  // three updates and not two.
  EXPECT_EQ(calls[5]["request"]["payload"]["SegSetId"], Wire(tasks[2]["seg_set_id"]));

  // Nothing is left to do.
  r = Run({"customer", "map", "import-zone-seg-set", "--env", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Methods(Calls()), (std::vector<std::string>{"TESTING ListZoneData"}));
}

TEST_F(Customer, OneZoneAtATimeInTheChosenEnvironment) {
  // Zone 2 is used twice, but each time in another environment with its own records, so the first
  // change does not turn the second case into a zone that already has a set.
  struct Case {
    int zone;
    std::string env_flag, env;
    bool changes;
  } cases[] = {
      {1, "1", "STAGING1", false},  // already has a set
      {3, "1", "STAGING1", false},  // no segments
      {2, "1", "STAGING1", true},
      {2, "7", "STAGING0", true},  // any other number is STAGING0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zone) + " " + c.env);
    const json& z = Zone(c.zone, c.env);
    auto r = Run({"customer", "map", "import-zone-seg-set-onebyone", "-m", z["data_id"], "-e", c.env_flag});
    ASSERT_EQ(r.status, 0) << r.err;
    auto m = Methods(Calls());
    if (!c.changes) {
      EXPECT_EQ(r.out, "");
      // The single read is enough to see that there is nothing to do.
      EXPECT_EQ(m, (std::vector<std::string>{c.env + " ReadZoneDataById"}));
      continue;
    }
    EXPECT_EQ(r.out, "zone id is " + z["data_id"].get<std::string>() + "\n");
    // The same steps as for one zone in the full run, with a read by id in place of the list.
    EXPECT_EQ(m, (std::vector<std::string>{c.env + " ReadZoneDataById", c.env + " UpdateZoneData",
                                           c.env + " ListSubTask", c.env + " UpdateSubTask",
                                           c.env + " UpdateSubTask", c.env + " UpdateSubTask"}));
  }
}

TEST_F(Customer, MalformedIdsFailBeforeAnyCall) {
  const std::string good = Map(4)["id"];
  const std::string customer = Seeds()["customers"][0];
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"map", "read", "-m", "abc"}, "invalid UUID length: 3"},
      {{"map", "list-zones-of-map", "-m", good.substr(0, 35) + "x"}, "invalid UUID format"},
      {{"map", "read", "-m", "urx:uuid:" + good}, "invalid urn prefix: \"urx:uuid:\""},
      {{"map", "create", "-n", "x", "-c", customer, "-z", good + ",nope"}, "invalid UUID length: 4"},
      {{"map", "create", "-n", "x", "-c", "c", "-z", good}, "invalid UUID length: 1"},
      {{"map", "update", "-m", "m", "-n", "x"}, "invalid UUID length: 1"},
      {{"map", "update", "-m", good, "-z", good + ",zz"}, "invalid UUID length: 2"},
      {{"map", "delete", "-m", good + ",bad"}, "invalid UUID length: 3"},
      {{"map", "copy", "-m", good, "-c", "", "-r", "x"}, "invalid UUID length: 0"},
      {{"map", "copy-to-staging1", "-m", "1234", "-c", customer}, "invalid UUID length: 4"},
      {{"map", "import-zone-seg-set-onebyone", "-m", "q"}, "invalid UUID length: 1"},
      {{"zone", "read", "-z", "{" + good}, "invalid UUID length: 37"},
      {{"zone", "update", "-z", "x", "-n", "y"}, "invalid UUID length: 1"},
      {{"zone", "delete", "-z", "y"}, "invalid UUID length: 1"},
      {{"map", "copy-all-data", "-z", "zz", "-s", "0", "-t", "1", "-c", customer},
       "invalid UUID length: 2"},
      {{"map", "copy-all-data", "-z", good, "-s", "0", "-t", "1", "-c", "cc"},
       "invalid UUID length: 2"},
      // The environment checks come first, and connect nowhere.
      {{"map", "copy-all-data", "-z", "zz", "-s", "1", "-t", "1", "-c", "c"},
       "source and target env cannot be same"},
      {{"map", "copy-all-data", "-z", "zz", "-s", "3", "-t", "1", "-c", "c"}, "invalid source env"},
      {{"map", "copy-all-data", "-z", "zz", "-s", "0", "-t", "5", "-c", "c"}, "invalid target env"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"customer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[2] + " " + args[3]);
    auto r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_TRUE(Calls().empty());
  }
  // copy-all-data says what it checks before failing.
  auto r = Run({"customer", "map", "copy-all-data", "-z", good, "-s", "2", "-t", "2", "-c", customer});
  EXPECT_EQ(r.out, "check params\n");
}

TEST_F(Customer, UnknownIdsAreNotFound) {
  // A well-formed id, so it passes the parsing and the refusal comes from the service.
  const std::string unknown = "0f0e0d0c-0b0a-4908-8706-050403020100";
  struct Case {
    std::vector<std::string> args;
    std::string out, what;
  } cases[] = {
      {{"map", "read", "-m", unknown}, "Reading a map object\n", "map"},
      {{"map", "update", "-m", unknown, "-n", "x"}, "Updating a map object\n", "map"},
      {{"zone", "read", "-z", unknown}, "Reading a zone object\n", "zone data"},
      {{"zone", "delete", "-z", unknown}, "Deleting a zone object\n", "zone data"},
      {{"map", "copy", "-m", unknown, "-c", unknown, "-r", "x"}, "", "zone data"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"customer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[2]);
    auto r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "rpc error: code = NotFound desc = " + c.what + " " + unknown + " not found\n");
  }
  // A map without relations can be deleted all the same; an unknown one stops the run.
  auto r = Run({"customer", "map", "delete", "-m", Map(6)["id"].get<std::string>() + "," + unknown});
  EXPECT_EQ(r.status, 2);
  Calls();
  r = Run({"customer", "map", "read", "-m", Map(6)["id"]});
  EXPECT_NE(r.out.find(" | " + kGone + " | "), std::string::npos) << r.out;
}

TEST_F(Customer, AServiceFailingMidwayKeepsTheCallsBeforeIt) {
  // Lets only UpdateMap fail. In an update that call comes after the new map is created and before
  // its relations are, so the command stops between the two.
  sb_.SetFaults(json::parse(R"({"faults": [{"method": "/manage_task_map.OperateMapServer/UpdateMap",
                                             "code": 14, "message": "map store down"}]})"));
  auto r = Run({"customer", "map", "update", "-m", Map(2)["id"], "-n", "Renamed"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Updating a map object\n");
  EXPECT_EQ(r.err, "rpc error: code = Unavailable desc = map store down\n");
  auto calls = Calls();
  ASSERT_EQ(Methods(calls),
            (std::vector<std::string>{"TESTING ReadMapById", "TESTING CreateMap",
                                      "TESTING ListMapZoneRelation", "TESTING UpdateMap"}));
  // The new map stays, without relations.
  const std::string made = Canon(calls[1]["request"]["payload"]["Id"]);
  sb_.ClearFaults();
  r = Run({"customer", "map", "read", "-m", made});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| " + made + " | Renamed "), std::string::npos) << r.out;
  r = Run({"customer", "map", "list-zones-of-map", "-m", made});
  EXPECT_EQ(r.out, Box({"Zone Id"}, {}));
  Calls();

  // copy-all-data failing at the zone data leaves the parts and the zone
  // info on the target.
  const json& z = Zone(2, "STAGING1");
  // The fault holds for the target environment only.
  sb_.SetFaults(json::parse(R"({"faults": [{"method": "/manage_task_map.OperateZoneServer/CreateZoneData",
                                             "env": "STAGING0", "code": 13, "message": "disk full"}]})"));
  r = Run({"customer", "map", "copy-all-data", "-z", z["data_id"], "-s", "1", "-t", "0", "-c",
           z["customer_id"]});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "check params\nget source data\ncreate target data\n");
  EXPECT_EQ(r.err, "rpc error: code = Internal desc = disk full\n");
  calls = Calls();
  auto methods = Methods(calls);
  ASSERT_FALSE(methods.empty());
  // The failing call is recorded too and is the last one, so the verification was not tried.
  EXPECT_EQ(methods.back(), "STAGING0 CreateZoneData");
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "STAGING0 CreatePoi"), 2);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "STAGING0 CreateSeg"), 3);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "STAGING0 CreateEditLayout"), 2);
  sb_.ClearFaults();
  // With the fault gone the same command still fails: it does not go on where it stopped but
  // begins with the first point of interest, which the failed run left on the target.
  r = Run({"customer", "map", "copy-all-data", "-z", z["data_id"], "-s", "1", "-t", "0", "-c",
           z["customer_id"]});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = AlreadyExists desc = poi " +
                       z["poi_ids"][0].get<std::string>() + " already exists\n");
}

TEST_F(Customer, AnAnswerWithMalformedIdsFailsInsteadOfPrinting) {
  struct Case {
    std::string method;
    std::vector<std::string> args;
    std::string out;
    // An id has 16 bytes, so one of 15 is refused. It is the default because all cases but the
    // last fail this way.
    std::string err = "invalid UUID (got 15 bytes)";
  } cases[] = {
      {"OperateMapServer/ListMap", {"map", "list"}, ""},
      {"OperateMapServer/ReadMapById", {"map", "read", "-m", Map(2)["id"]}, "Reading a map object\n"},
      {"OperateMapServer/ListMapZoneRelation", {"map", "list-zones-of-map", "-m", Map(2)["id"]}, ""},
      {"OperateZoneServer/ListZoneInfo", {"zone", "list"}, ""},
      {"OperateZoneServer/ListZoneData", {"zone", "list-data"}, ""},
      // The broken zone-native id goes back as it came; the service refuses it.
      {"OperateZoneServer/ReadZoneDataById", {"zone", "read", "-z", Zone(1)["data_id"]},
       "Reading a zone object\n", "rpc error: code = InvalidArgument desc = invalid zone info id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The extra pair of braces makes "faults" a list with one object in it, the same form as the
    // parsed text in the other tests.
    sb_.SetFaults(json{{"faults", {{{"method", "/manage_task_map." + c.method}, {"corrupt_ids", true}}}}});
    std::vector<std::string> args = {"customer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 2);
    // Just the opening line, if the command has one: no table is begun before all its ids are
    // converted.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err + "\n");
  }
}

}  // namespace

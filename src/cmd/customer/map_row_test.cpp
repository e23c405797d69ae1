/*
 * Feeds literal JSON columns to the three decoders and compares the records, in protobuf's short
 * debug form, with the first error's message and, where a case gives one, the compact text kept
 * for the log. The cases sit in tables that one template runs, so a new input is a new row rather
 * than new code. The last test builds columns around the size bounds and expects those beyond them
 * to throw, whereas an ordinary decoding error comes back beside the records.
 */
#include "cmd/customer/map_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/customer/map_store.h"

namespace cmd::customer {
namespace {

// One input with what decoding it must give. The raw strings hold the JSON as stored, so quotes
// need no escaping there.
struct Case {
  std::string column;
  std::vector<std::string> records;  // short debug strings
  std::string error;                 // "" for none
  // Empty means not compared, so a case about a column with nothing in it has to ask for "[]" or
  // "{}".
  std::string text = "";             // the logged text, when it matters
};

// Takes any of the decoders, as their results differ only in the record type. Comparing debug
// strings makes the order of records count, and also tells a submessage that is set but empty,
// shown as "take_lift_point { }", from one left unset.
template <class Decode>
void Check(const Case& c, Decode decode) {
  SCOPED_TRACE(c.column);
  auto got = decode(c.column);
  std::vector<std::string> records;
  for (const auto& r : got.records) records.push_back(r.ShortDebugString());
  EXPECT_EQ(records, c.records);
  EXPECT_EQ(got.error ? got.error->message() : "", c.error);
  if (!c.text.empty()) {
    EXPECT_EQ(got.text, c.text);
  }
}

// Fields of the wrong kind are left unset and the first is the column's
// error; the records around them are kept whole.
TEST(MapRow, ZonesAsPointsOfInterest) {
  // A zone's id lands in bs_id, and a missing or empty desc_type becomes virtual_wall. A null
  // element still makes a record and is logged as {}. An element that is no object ends the list:
  // of a, 7 and c only a is kept. A syntax error keeps nothing, so the unterminated list yields no
  // record even though its first object is complete.
  const Case cases[] = {
      {R"([{"TYPE":"guard","desc_type":"central","Name":"n","id":"b","lift_id":"L",
           "start_point":{"x":1,"Y":2,"yaw":0.5},"map_id":"ignored"}])",
       {"type: guard name: \"n\" start_point { X: 1 Y: 2 yaw: 0.5 } bs_id: \"b\" lift_id: \"L\""},
       ""},
      // Absent and null poses and lift points stay unset; present ones are
      // set, empty or not.
      {R"([{"end_point":null,"wait_lift_point":{"end_point":{"Y":2}},"take_lift_point":{}}])",
       {"desc_type: virtual_wall wait_lift_point { end_point { Y: 2 } } take_lift_point { }"},
       ""},
      {R"([{"type":"liftDockingPoint","desc_type":""},null])",
       {"desc_type: virtual_wall", "desc_type: virtual_wall"},
       "",
       R"([{"type":"liftDockingPoint","desc_type":""},{}])"},
      {R"([{"name":5,"lift_id":"L"},{"name":"b","start_point":[1]},{"start_point":{"X":"1","Y":3}}])",
       {"desc_type: virtual_wall lift_id: \"L\"", "name: \"b\" desc_type: virtual_wall",
        "start_point { Y: 3 } desc_type: virtual_wall"},
       "json: cannot unmarshal number into Go struct field Zone.name of type string"},
      {R"([{"name":"a"},7,{"name":"c"}])",
       {"name: \"a\" desc_type: virtual_wall"},
       "json: cannot unmarshal number into a record",
       R"([{"name":"a"}])"},
      {R"({"name":"a"})", {}, "json: cannot unmarshal object into a list", "[]"},
      {R"([{"name":"a"})", {}, "unexpected end of JSON input", "[]"},
      {"null", {}, "", "[]"},
      {"", {}, "unexpected end of JSON input"},
  };
  for (const auto& c : cases) Check(c, DecodeZones);
}

TEST(MapRow, SegmentationAsSegments) {
  // Each polygon that is kept carries a Rectangle, even when the JSON has none, and a null or
  // wrong-kind pose still adds an empty one. The integer cases sit at the int32 edge: -2147483648
  // is kept, 2147483648 is one too many, and 2.0 is refused for its spelling although its value is
  // whole.
  const Case cases[] = {
      {R"({"polygon":[{"name":"s","HAIC_level":2,"disinfectant_mgL":-5,"rectangle":[{"X":1},null]},null],"x":1})",
       {"Rectangle { poses { X: 1 } poses { } } Name: \"s\" DisinfectantMgL: -5 HAICLevel: "
        "HAICLevel_semi_polluted",
        "Rectangle { }"},
       "",
       R"({"polygon":[{"name":"s","HAIC_level":2,"disinfectant_mgL":-5,"rectangle":[{"X":1},null]},null],"x":1})"},
      // Levels the enumeration does not name are kept as numbers.
      {R"({"polygon":[{"HAIC_level":7}]})", {"Rectangle { } HAICLevel: 7"}, ""},
      // Only integer literals an int32 holds are integers.
      {R"({"polygon":[{"HAIC_level":2.0,"name":"x"}]})",
       {"Rectangle { } Name: \"x\""},
       "json: cannot unmarshal number 2.0 into Go struct field Polygon.HAIC_level of type int32"},
      {R"({"polygon":[{"disinfectant_mgL":2147483648}]})",
       {"Rectangle { }"},
       "json: cannot unmarshal number 2147483648 into Go struct field Polygon.disinfectant_mgL of "
       "type int32"},
      {R"({"polygon":[{"disinfectant_mgL":-2147483648}]})",
       {"Rectangle { } DisinfectantMgL: -2147483648"},
       ""},
      {R"({"polygon":[{"disinfectant_mgL":1e300}]})",
       {"Rectangle { }"},
       "json: cannot unmarshal number 1e+300 into Go struct field Polygon.disinfectant_mgL of type "
       "int32"},
      {R"({"polygon":[{"rectangle":[3]}]})",
       {"Rectangle { poses { } }"},
       "json: cannot unmarshal number into Go struct field Polygon.rectangle of type pose.Pose"},
      {R"({"polygon":[{"name":"a"},"b"]})",
       {"Rectangle { } Name: \"a\""},
       "json: cannot unmarshal string into Go struct field Segmentation.polygon of type "
       "robot_api_server.Polygon"},
      // A column of another shape is an error like the others, not an empty one.
      {"[]",
       {},
       "json: cannot unmarshal array into Go value of type robot_api_server.Segmentation",
       "{}"},
      {R"("x")",
       {},
       "json: cannot unmarshal string into Go value of type robot_api_server.Segmentation",
       "{}"},
      {R"({"polygon":{}})",
       {},
       "json: cannot unmarshal object into Go struct field Segmentation.polygon of type "
       "[]*robot_api_server.Polygon",
       R"({"polygon":{}})"},
      {"null", {}, "", "{}"},
      {"{", {}, "unexpected end of JSON input", "{}"},
  };
  for (const auto& c : cases) Check(c, DecodeSegmentation);
}

TEST(MapRow, EditLayoutsAsEditLayouts) {
  // Both rectangle and points come out set even when the JSON lacks them, and order and name do
  // not reach the record. The radius 1e39 is a valid double but exceeds the largest float, about
  // 3.4e38, so it is reported and left unset.
  const Case cases[] = {
      {R"([{"type":"narrowCorridor","desc_type":"block","radius":2.5,"order":3,"name":"n",
           "points":[{"X":1}],"end_point":{"yaw":1}},{"type":"wall"}])",
       {"type: narrowCorridor desc_type: block end_point { yaw: 1 } rectangle { } radius: 2.5 "
        "points { poses { X: 1 } }",
        "rectangle { } points { }"},
       ""},
      {R"([{"radius":1e39}])",
       {"rectangle { } points { }"},
       "json: cannot unmarshal number 1e+39 into Go struct field EditLayout.radius of type "
       "float32"},
      {R"([{"points":{"X":1}}])",
       {"rectangle { } points { }"},
       "json: cannot unmarshal object into Go struct field EditLayout.points of type []*pose.Pose"},
  };
  for (const auto& c : cases) Check(c, DecodeEditLayouts);
}

// Builds a JSON array of n copies: Records(3, "{}") gives [{},{},{}], and n of 0 gives [].
std::string Records(size_t n, const std::string& record) {
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + record;
  return s + "]";
}

// What is beyond the bounds is refused whole, naming the column, its size
// and the bound; what is within them is taken.
TEST(MapRow, BoundsRefuseTheWholeColumn) {
  // The brackets take two bytes, so this column is exactly kMaxJsonColumn long and must pass; the
  // first refused case adds one blank to it.
  const std::string at_bound = "[" + std::string(kMaxJsonColumn - 2, ' ') + "]";
  EXPECT_TRUE(DecodeZones(at_bound).records.empty());
  EXPECT_EQ(DecodeEditLayouts(Records(kMaxListRecords, "{}")).records.size(), kMaxListRecords);
  // The decoders return different types, so each call is wrapped in a function that drops its
  // result and fits one table.
  struct Refused {
    std::string what;
    std::function<void()> decode;
    std::string error;
  } cases[] = {
      {"zones bytes", [&] { DecodeZones(at_bound + " "); },
       "work_map column zones holds 4194305 bytes, more than the 4194304 the import reads"},
      {"segmentation bytes", [&] { DecodeSegmentation(std::string(kMaxJsonColumn + 1, ' ')); },
       "work_map column segmentation holds 4194305 bytes, more than the 4194304 the import reads"},
      {"zones", [] { DecodeZones(Records(kMaxListRecords + 1, "{}")); },
       "work_map column zones holds a list of 10001 records, more than the 10000 the import takes"},
      {"polygons",
       [] { DecodeSegmentation("{\"polygon\":" + Records(kMaxListRecords + 1, "null") + "}"); },
       "work_map column segmentation holds a list of 10001 records, more than the 10000 the import "
       "takes"},
      {"rectangle",
       [] {
         // The bound holds for nested lists too: the polygon list has one element, but the
         // rectangle inside it has 10001.
         DecodeSegmentation("{\"polygon\":[{\"rectangle\":" + Records(kMaxListRecords + 1, "{}") +
                            "}]}");
       },
       "work_map column segmentation holds a list of 10001 records, more than the 10000 the import "
       "takes"},
      // Lists the import does not read count too: they would be parsed.
      {"unread", [] { DecodeZones("[{\"rectangle\":" + Records(kMaxListRecords + 1, "1") + "}]"); },
       "work_map column zones holds a list of 10001 records, more than the 10000 the import takes"},
      {"points",
       [] { DecodeEditLayouts("[{},{\"points\":" + Records(kMaxListRecords + 1, "{}") + "}]"); },
       "work_map column edit_layouts holds a list of 10001 records, more than the 10000 the import "
       "takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.decode();
      // Reached only when the decoder returned normally. It records a failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "taken";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

}  // namespace
}  // namespace cmd::customer

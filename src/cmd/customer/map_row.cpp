/*
 * Turns the JSON text of three work_map columns into protobuf records, returned with compact JSON
 * text and the first error met. Each Decode function makes one Reader for its column, has it parse
 * the text, then fills one record per list entry by asking the Reader for members by key. A member
 * of the wrong kind does not stop the decoding: it reads as zero, empty or unset, and the Reader
 * notes the error, which is copied into the result at the end. A column over the size bounds
 * throws instead, before a document is built from it.
 */
#include "cmd/customer/map_row.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cmd/customer/map_store.h"
#include "base/gojson.h"

namespace cmd::customer {

namespace {

namespace mtm = manage_task_map;
using Json = base::gojson::Json;

base::Error OversizeList(const std::string& column, size_t size) {
  return base::Error("work_map column " + column + " holds a list of " + std::to_string(size) +
                   " records, more than the " + std::to_string(kMaxListRecords) +
                   " the import takes");
}

// The longest list of a document, found without building it (a column of
// 4 MiB of "{}," is 1.4 million records). Stops at nesting too deep for
// the parse, which reports it.
class ListSizes : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Each list is measured by itself as it closes: [[1,2,3],4] gives 3, from the inner list, since
  // the outer one has only 2 entries.
  size_t longest = 0;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  // A key is not counted; the value after it arrives as its own event.
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Open(kObject); }
  bool start_array(std::size_t) override { return Open(0); }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool end_array() override {
    longest = std::max(longest, open_.back());
    open_.pop_back();
    return true;
  }
  // Ends the scan without reporting anything: Reader::Parse ignores the scan's result and lets the
  // full parse give the syntax error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Marks an open object in open_, where a list would have its count, so that the object's members
  // are not counted as list entries.
  static constexpr size_t kObject = SIZE_MAX;
  // Adds one to the innermost open container if that is a list; a top-level value or an object's
  // member adds nothing.
  bool Value() {
    if (!open_.empty() && open_.back() != kObject) ++open_.back();
    return true;
  }
  // The new container is itself an entry of the list around it, so it is counted before it is
  // pushed: "[{},{}]" counts 2. Returning false past kMaxDepth stops the scan.
  bool Open(size_t kind) {
    Value();
    open_.push_back(kind);
    return open_.size() <= static_cast<size_t>(base::gojson::kMaxDepth);
  }
  // One element per container still open, innermost last: the entries seen so far for a list,
  // kObject for an object.
  std::vector<size_t> open_;
};

// Reads the members of one column's records, keeping the first error.
class Reader {
 public:
  explicit Reader(std::string column) : column_(std::move(column)) {}

  std::optional<base::Error>& error() { return error_; }

  // The member, or null when it is absent, null or (noted) of another kind.
  const Json* Member(const Json& obj, const char* key, const std::string& field,
                     bool (Json::*is)() const noexcept, const char* type) {
    const Json* v = base::gojson::Member(obj, key);
    if (!v || v->is_null()) return nullptr;
    // The test is passed as a pointer to one of Json's own is_ methods, so the typed readers below
    // share one treatment of absent, null and mismatched members.
    if (!((*v).*is)()) {
      Mismatch(base::gojson::Kind(*v), field, type);
      return nullptr;
    }
    return v;
  }

  std::string Text(const Json& obj, const char* key, const std::string& rec) {
    const Json* v = Member(obj, key, rec + "." + key, &Json::is_string, "string");
    return v ? v->get<std::string>() : std::string();
  }

  // Whole numbers are accepted too: 2 reads as 2.0.
  double Float64(const Json& obj, const char* key, const std::string& rec) {
    const Json* v = Member(obj, key, rec + "." + key, &Json::is_number, "float64");
    return v ? v->get<double>() : 0;
  }

  // A number a float32 holds (Go refuses one beyond its range).
  float Float32(const Json& obj, const char* key, const std::string& rec) {
    const Json* v = Member(obj, key, rec + "." + key, &Json::is_number, "float32");
    if (!v) return 0;
    double d = v->get<double>();
    // Must come before the cast, because converting a double outside float's range is undefined
    // behaviour. 1e39 is noted as an error and reads as 0.
    if (std::fabs(d) > std::numeric_limits<float>::max()) {
      Mismatch("number " + v->dump(), rec + "." + key, "float32");
      return 0;
    }
    return static_cast<float>(d);
  }

  // An integer literal within the int32 range ("2.0" is not one).
  int32_t Int32(const Json& obj, const char* key, const std::string& rec) {
    const Json* v = Member(obj, key, rec + "." + key, &Json::is_number, "int32");
    if (!v) return 0;
    bool fits = (v->is_number_integer() && v->get<int64_t>() >= INT32_MIN &&
                 v->get<int64_t>() <= INT32_MAX) ||
                (v->is_number_unsigned() && v->get<uint64_t>() <= INT32_MAX);
    if (!fits) {
      // A fraction passes is_number above and is caught here, so 2.5 is reported as "number 2.5"
      // and reads as 0.
      Mismatch("number " + v->dump(), rec + "." + key, "int32");
      return 0;
    }
    return static_cast<int32_t>(v->get<int64_t>());
  }

  const Json* Object(const Json& obj, const char* key, const std::string& rec, const char* type) {
    return Member(obj, key, rec + "." + key, &Json::is_object, type);
  }

  // Sets all three values, with 0 for a missing one. The field argument is the path used in
  // errors, as in "Zone.start_point.X".
  void FillPose(const Json& j, const std::string& field, pose::Pose* p) {
    p->set_x(Float64(j, "X", field));
    p->set_y(Float64(j, "Y", field));
    p->set_yaw(Float64(j, "yaw", field));
  }

  // The member's pose into the field that target() sets; an absent or null
  // pose leaves the field unset.
  template <class Target>
  void Pose(const Json& obj, const char* key, const std::string& rec, Target target) {
    // target() is called only once the object is known to exist: a mutable_ accessor creates the
    // submessage, so calling it earlier would mark an absent pose as present.
    if (const Json* j = Object(obj, key, rec, "pose.Pose")) FillPose(*j, rec + "." + key, target());
  }

  // A lift point ({"start_point": pose, "end_point": pose}) the same way.
  template <class Target>
  void LiftPoint(const Json& obj, const char* key, const std::string& rec, Target target) {
    const Json* j = Object(obj, key, rec, "robot_api_server.LiftPoint");
    if (!j) return;
    // An empty object still gets this far, so {} sets the lift point with both of its poses unset.
    robot_api_server::LiftPoint* lp = target();
    std::string field = rec + "." + key;
    Pose(*j, "start_point", field, [&] { return lp->mutable_start_point(); });
    Pose(*j, "end_point", field, [&] { return lp->mutable_end_point(); });
  }

  void Poses(const Json& obj, const char* key, const std::string& rec, pose::Poses* out) {
    const Json* list = Member(obj, key, rec + "." + key, &Json::is_array, "[]*pose.Pose");
    if (!list) return;
    for (const auto& p : *list) {
      // Added before the entry's kind is checked, so a null or mismatched entry leaves an empty
      // pose and later ones keep their positions: [null, {"X":1}] gives two poses.
      pose::Pose* pose = out->add_poses();
      if (p.is_object()) {
        FillPose(p, rec + "." + key, pose);
      } else if (!p.is_null()) {
        Mismatch(base::gojson::Kind(p), rec + "." + key, "pose.Pose");
      }
    }
  }

  // Only the first problem is kept; later ones are dropped while decoding goes on.
  void Mismatch(const std::string& what, const std::string& field, const char* type) {
    if (!error_) {
      error_ = base::Error("json: cannot unmarshal " + what + " into Go struct field " + field +
                         " of type " + type);
    }
  }

  // The column parsed; nothing (and the error noted) when it does not parse.
  // A column beyond the bounds (its bytes, any of its lists) is refused.
  std::optional<Json> Parse(const std::string& text) {
    if (text.size() > kMaxJsonColumn) throw OversizeColumn(column_, text.size(), kMaxJsonColumn);
    ListSizes sizes;
    // This pass comes first because the parse below builds every record in memory. Its last
    // argument lets text after the document pass here, leaving that to the full parse.
    nlohmann::json::sax_parse(text.begin(), text.end(), &sizes,
                              nlohmann::json::input_format_t::json, false);
    if (sizes.longest > kMaxListRecords) throw OversizeList(column_, sizes.longest);
    try {
      return base::gojson::Parse(text);
    } catch (const base::Error& e) {
      error_ = e;
      return std::nullopt;
    }
  }

  // The records of a list column: those before the first that is not an
  // object (null reads as an empty record), with the list's compact text.
  std::vector<Json> Records(const std::string& text, std::string& compact) {
    std::vector<Json> out;
    // Set before parsing, so each early return still leaves the text of an empty list.
    compact = "[]";
    auto doc = Parse(text);
    if (!doc || doc->is_null()) return out;
    if (!doc->is_array()) {
      error_ = base::Error(std::string("json: cannot unmarshal ") + base::gojson::Kind(*doc) +
                         " into a list");
      return out;
    }
    Json kept = Json::array();
    for (auto& e : *doc) {
      if (!e.is_object() && !e.is_null()) {
        error_ = base::Error(std::string("json: cannot unmarshal ") + base::gojson::Kind(e) +
                           " into a record");
        // Entries after the bad one are dropped from both results: [{}, 5, {}] gives one record
        // and the text "[{}]".
        break;
      }
      kept.push_back(e.is_null() ? Json::object() : std::move(e));
    }
    // The text must be taken before the loop below moves the records out of kept.
    compact = kept.dump();
    for (auto& e : kept) out.push_back(std::move(e));
    return out;
  }

 private:
  std::string column_;
  std::optional<base::Error> error_;
};

// Any other text gives bs, including the empty one read from an absent type.
mtm::PoiType PoiTypeOf(const std::string& t) {
  if (t == "liftInfo") return mtm::liftInfo;
  if (t == "guard") return mtm::guard;
  if (t == "temporaryDockingPoint") return mtm::temporaryDockingPoint;
  return mtm::bs;
}

// The value of that name; 0 for a text that names none.
template <typename Enum>
Enum EnumOf(const std::string& name, bool (*parse)(const std::string&, Enum*)) {
  Enum v{};
  if (!parse(name, &v)) return Enum{};
  return v;
}

}  // namespace

DecodedColumn<mtm::PointOfInterest> DecodeZones(const std::string& column) {
  DecodedColumn<mtm::PointOfInterest> out;
  Reader r("zones");
  // Records fills out.text before the first pass, so the text and the decoded records cover the
  // same entries.
  for (const Json& z : r.Records(column, out.text)) {
    mtm::PointOfInterest& p = out.records.emplace_back();
    p.set_type(PoiTypeOf(r.Text(z, "type", "Zone")));
    // Everything but "central" becomes virtual_wall, an absent member included.
    p.set_desc_type(r.Text(z, "desc_type", "Zone") == "central" ? mtm::central : mtm::virtual_wall);
    p.set_name(r.Text(z, "name", "Zone"));
    r.Pose(z, "start_point", "Zone", [&] { return p.mutable_start_point(); });
    r.Pose(z, "end_point", "Zone", [&] { return p.mutable_end_point(); });
    p.set_bs_id(r.Text(z, "id", "Zone"));
    p.set_lift_id(r.Text(z, "lift_id", "Zone"));
    r.LiftPoint(z, "wait_lift_point", "Zone", [&] { return p.mutable_wait_lift_point(); });
    r.LiftPoint(z, "take_lift_point", "Zone", [&] { return p.mutable_take_lift_point(); });
  }
  out.error = r.error();
  return out;
}

// This column is an object with its list under "polygon", so it goes through Parse directly
// instead of Records.
DecodedColumn<mtm::Seg> DecodeSegmentation(const std::string& column) {
  DecodedColumn<mtm::Seg> out;
  Reader r("segmentation");
  // Stays the result for a null column, one that does not parse, or one that is not an object.
  out.text = "{}";
  auto doc = r.Parse(column);
  if (!doc || doc->is_null()) {
    out.error = r.error();
    return out;
  }
  if (!doc->is_object()) {
    out.error = base::Error(std::string("json: cannot unmarshal ") + base::gojson::Kind(*doc) +
                          " into Go value of type robot_api_server.Segmentation");
    return out;
  }
  // The whole document is kept as text, even when a bad polygon below cuts the records short.
  out.text = doc->dump();
  const Json* polygons = r.Member(*doc, "polygon", "Segmentation.polygon", &Json::is_array,
                                  "[]*robot_api_server.Polygon");
  static const Json kNone = Json::array(), kEmpty = Json::object();
  for (const Json& poly : polygons ? *polygons : kNone) {
    if (!poly.is_object() && !poly.is_null()) {
      r.Mismatch(base::gojson::Kind(poly), "Segmentation.polygon", "robot_api_server.Polygon");
      break;
    }
    const Json& rec = poly.is_null() ? kEmpty : poly;
    mtm::Seg& s = out.records.emplace_back();
    // mutable_rectangle() runs whether or not the member exists, so the rectangle is set, possibly
    // empty, on each record.
    r.Poses(rec, "rectangle", "Polygon", s.mutable_rectangle());
    s.set_name(r.Text(rec, "name", "Polygon"));
    s.set_disinfectantmgl(r.Int32(rec, "disinfectant_mgL", "Polygon"));
    s.set_haiclevel(static_cast<task_center::HAICLevelType>(r.Int32(rec, "HAIC_level", "Polygon")));
  }
  out.error = r.error();
  return out;
}

DecodedColumn<mtm::EditLayouts> DecodeEditLayouts(const std::string& column) {
  DecodedColumn<mtm::EditLayouts> out;
  Reader r("edit_layouts");
  for (const Json& l : r.Records(column, out.text)) {
    mtm::EditLayouts& e = out.records.emplace_back();
    // A name the enum does not know gives its zero value, with no error noted; so does an absent
    // one.
    e.set_type(
        EnumOf<mtm::EditLayoutType>(r.Text(l, "type", "EditLayout"), mtm::EditLayoutType_Parse));
    e.set_desc_type(EnumOf<mtm::EditLayoutDescType>(r.Text(l, "desc_type", "EditLayout"),
                                                    mtm::EditLayoutDescType_Parse));
    r.Pose(l, "start_point", "EditLayout", [&] { return e.mutable_start_point(); });
    r.Pose(l, "end_point", "EditLayout", [&] { return e.mutable_end_point(); });
    r.Poses(l, "rectangle", "EditLayout", e.mutable_rectangle());
    e.set_radius(r.Float32(l, "radius", "EditLayout"));
    r.Poses(l, "points", "EditLayout", e.mutable_points());
  }
  out.error = r.error();
  return out;
}

}  // namespace cmd::customer

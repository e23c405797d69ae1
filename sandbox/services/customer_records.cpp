/*
 * Implements the rules shared by all record kinds through protobuf reflection, so that one
 * function serves every message type, and moves the whole store to and from a JSON file. Creates
 * pass through FillDefaults and updates through ApplyMask before the store is saved, while
 * CorruptIds touches only the finished response. Save and Load walk the tables with Store::Each,
 * so its keys are the file's layout. Neither takes the mutex; Serve already holds it when it calls
 * Save.
 */
#include "sandbox/services/customer_records.h"

#include <google/protobuf/util/json_util.h>

#include "robot-libs/utils/file.h"

namespace sandbox::customer {

namespace {

using Json = nlohmann::json;

// The customer records a state file may hold at most.
constexpr size_t kMaxStateFile = 256u << 20;

// Reflection over the records: the first of the named fields it has.
const pb::FieldDescriptor* Field(const pb::Message& m, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (auto* f = m.GetDescriptor()->FindFieldByName(n)) return f;
  }
  return nullptr;
}

// Puts an underscore before each capital except at the start or after another underscore:
// "NextVersion" gives "next_version", but "MapID" gives "map_i_d".
std::string Snake(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0 && name[i - 1] != '_') out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void FillDefaults(pb::Message& rec) {
  const pb::Reflection* r = rec.GetReflection();
  // Record kinds spell this field in two ways; a kind with neither is skipped, and a time already
  // set is kept.
  if (auto* f = Field(rec, {"CreatedAt", "created_at"}); f && !r->HasField(rec, f)) {
    r->MutableMessage(&rec, f)->CopyFrom(Now());
  }
  if (auto* f = Field(rec, {"NextVersion"}); f && !r->HasField(rec, f)) {
    r->MutableMessage(&rec, f)->CopyFrom(ToPb(Uuid::Nil()));
  }
}

grpc::Status ApplyMask(const pb::Message& payload, const pb::FieldMask& mask, pb::Message& rec) {
  if (mask.paths().empty()) {
    rec.CopyFrom(payload);
    return grpc::Status::OK;
  }
  std::vector<const pb::FieldDescriptor*> fields;
  const pb::Descriptor* d = payload.GetDescriptor();
  for (const auto& path : mask.paths()) {
    const pb::FieldDescriptor* hit = nullptr;
    for (int i = 0; i < d->field_count() && !hit; ++i) {
      const auto* f = d->field(i);
      if (f->name() == path || Snake(f->name()) == path) hit = f;
    }
    // Every path is resolved before rec is touched, so one unknown path leaves the record as it
    // was.
    if (!hit) return Invalid("unknown field mask path \"" + path + "\"");
    fields.push_back(hit);
  }
  for (const auto* f : fields) {
    // Strips a copy of the payload down to the one field, so that the merge below can carry
    // nothing else over.
    std::unique_ptr<pb::Message> one(payload.New());
    one->CopyFrom(payload);
    std::vector<const pb::FieldDescriptor*> all;
    one->GetReflection()->ListFields(*one, &all);
    for (const auto* g : all) {
      if (g != f) one->GetReflection()->ClearField(one.get(), g);
    }
    // MergeFrom would append to repeated fields and blend submessages, so the old value goes
    // first. A masked field that the payload leaves unset therefore ends up cleared.
    rec.GetReflection()->ClearField(&rec, f);
    rec.MergeFrom(*one);
  }
  return grpc::Status::OK;
}

void CorruptIds(pb::Message& m) {
  if (m.GetDescriptor() == utils::UUID::descriptor()) {
    auto& id = static_cast<utils::UUID&>(m);
    if (!id.uuid().empty()) id.set_uuid(id.uuid().substr(0, 15));
    return;
  }
  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  // ListFields returns only fields that are set, so the recursion never creates empty submessages.
  r->ListFields(m, &fields);
  for (auto* f : fields) {
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int i = 0; i < r->FieldSize(m, f); ++i) CorruptIds(*r->MutableRepeatedMessage(&m, f, i));
    } else {
      CorruptIds(*r->MutableMessage(&m, f));
    }
  }
}

bool Has(const utils::UUID& id, const utils::UUIDs& list) {
  for (const auto& x : list.uuids()) {
    if (x.uuid() == id.uuid()) return true;
  }
  return false;
}

bool Matches(bool has, const utils::UUID& want, bool rec_has, const utils::UUID& got) {
  if (!has) return true;
  // A record without the id fails a filter that asks for one.
  return rec_has && got.uuid() == want.uuid();
}

grpc::Status Store::Save() {
  Json doc = Json::object();
  Each([&](const char* key, auto& table) {
    Json rows = Json::array();
    for (const auto& r : table.List()) {
      std::string text;
      (void)pb::util::MessageToJsonString(r, &text);
      rows.push_back(Json::parse(text));
    }
    doc[key] = rows;
  });
  try {
    robotlibs::util::WriteFileAtomic(path, doc.dump() + "\n", 0644);
  } catch (const base::Error& e) {
    return grpc::Status(grpc::StatusCode::INTERNAL, e.what());
  }
  return grpc::Status::OK;
}

bool Store::Load() {
  std::string text;
  // A true result means the read failed.
  if (robotlibs::util::ReadRegularFileTo(path, text, kMaxStateFile)) return false;
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  bool ok = true;
  Each([&](const char* key, auto& table) {
    table.Clear();
    for (const auto& row : doc.value(key, Json::array())) {
      typename std::decay_t<decltype(table.List())>::value_type rec;
      // After the first failure, ok short-circuits and no further row is stored. The tables may
      // then be partly filled, which is why CustomerServices clears them before seeding.
      ok = ok && pb::util::JsonStringToMessage(row.dump(), &rec).ok() && table.Create(rec).ok();
    }
  });
  return ok;
}

}  // namespace sandbox::customer

/*
 * Carries out the config commands: it turns parsed options into calls on the configuration service
 * and prints the answers as labelled lines, tables or fenced text. AddHandlers fills the map that
 * leads from a command path to its handler; a handler that takes options parses them first, then
 * connects, and only then reads files, calls and prints. Each run makes its own clients, so
 * nothing is shared between commands but the output stream in fw::IO. A refused service call
 * leaves a handler as base::Error, except for the bound labels of GetRobotValue and the per-robot
 * trigger, which are reported in the output. Changes to labels, robot values and bindings go to
 * the database; the trigger is a separate command that tells robots to update.
 */
#include "cmd/config/config_rpc.h"

#include <ostream>

#include "cli/config_manage/convert.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "framework/table.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot-libs/utils/file.h"

namespace cmd::config {

namespace {

namespace cm = ::config_manage;
using cli::config_manage::RobotConfigClient;

// Ends the output of UpdateLabel, UpdateRobotValue, Associate and Disassociate. It tells the user
// that the database has changed and that config trigger is the step that carries the change to the
// robots.
constexpr const char* kDatabaseUpdated =
    "数据库已更新，使用 config trigger 指令触发更新到机器人";

// Reads a YAML file and gives its JSON form. An empty path gives an empty value without touching
// the disk, which is how an update without a path gets by; the create handlers read their path
// directly instead.
std::string ValueFromFile(const std::string& path) {
  if (path.empty()) return {};
  return cli::config_manage::yamlToJsonBytes(robotlibs::util::ReadFile(path));
}

// A string field must hold UTF-8; the wire encoder refuses anything else.
void CheckUtf8(const std::string& s) {
  // The step is the length of the rune just decoded, so the loop header has none. An empty string
  // passes at once.
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t r = base::DecodeRune(s, i, len);
    // U+FFFD alone does not prove bad input, as the text may really contain it. Written out
    // properly it takes three bytes, so len is 3 and it passes; a stray byte such as 0xFF decodes
    // to the same rune with len 1 and is refused.
    if (r == 0xFFFD && len == 1) {
      throw base::Error(
          "rpc error: code = Internal desc = grpc: error while marshaling: string field contains "
          "invalid UTF-8");
    }
    i += len;
  }
}

// Adds a space of its own after the label, and the callers' labels already end in one. "FileId: "
// with "x" thus prints "FileId:  x" with two spaces, which the tests compare exactly.
void Labelled(std::ostream& out, const std::string& label, const std::string& value) {
  out << label << " " << value << "\n";
}

// The padded rows go to io.out, their cells shown as fits it.
void RobotRow(const fw::IO& io, const std::string& name, const std::string& id) {
  // The id column is 36 wide, the length of a UUID in its hyphenated text form, so an id fills it
  // without padding.
  const fw::CellPad pad(io);
  *io.out << "  " << pad(name, 20) << " | " << pad(id, 36) << " \n";
}

// Used for the heading and the records alike, so that both keep the same column widths.
void TableRow(const fw::IO& io, const std::string& a, const std::string& b,
              const std::string& c) {
  const fw::CellPad pad(io);
  *io.out << "| " << pad(a, 20) << " | " << pad(b, 36) << " | " << pad(c, 20) << " \n";
}

// The rule brings its own newline, so callers add none.
void Dashes(std::ostream& out, size_t n) { out << fw::Rule(n); }

// The time is shown in the zone of the machine that runs the command, so the same record can print
// differently on two machines.
std::string ModifyAt(const google::protobuf::Timestamp& ts) {
  return robotlibs::ShortTimeText(ts, robotlibs::TimeZoneChoice::kLocal);
}

// Reading an absent submessage yields a default record, which looks like an id that was sent
// empty. Passing null instead makes absence a failed conversion, which callers find with ok().
robotlibs::PbUuidResult IdOf(bool has, const utils::UUID& id) {
  return robotlibs::ToUUID(has ? &id : nullptr);
}

// One record of the file and label lists: name, id, third column.
struct Row {
  std::string name;
  // Kept as the conversion result and not as text, so that IdTable can decide whether the record
  // is shown.
  robotlibs::PbUuidResult id;
  std::string third;
};

// The file and label lists: a record whose id does not convert is left out.
struct Header {
  // Borrowed pointers: the strings must outlive the IdTable call. Both callers pass literals.
  const char *name, *id, *third;
};

// Shared by ListFiles and ListLabels. The caller's to_row picks the fields out of its own record
// type; the layout and the dropping of records are settled here.
template <typename Records, typename ToRow>
void IdTable(const fw::IO& io, const Header& header, const Records& records, ToRow to_row) {
  Dashes(*io.out, 75);
  TableRow(io, header.name, header.id, header.third);
  for (const auto& r : records) {
    Row row = to_row(r);
    // Dropped without a message. If no record is left, the output is still the heading between two
    // rules.
    if (!row.id.ok()) continue;
    TableRow(io, row.name, row.id.uuid.String(), row.third);
  }
  Dashes(*io.out, 75);
}

// Prints a label's robots by name. The heading comes out first and regardless of the lookup, so a
// label without usable robot ids shows a heading with no rows, and in that case the names service
// is not even connected to.
void PrintBoundRobots(const fw::IO& io, RobotNameClient& names,
                      const google::protobuf::RepeatedPtrField<utils::UUID>& ids) {
  RobotRow(io, "robot_name", "robot_id");
  if (auto found = names.NamesOf(ids)) {
    for (const auto& [id, name] : *found) RobotRow(io, name, id);
  }
}

// The robot's name lines; returns the last name printed.
std::string PrintRobotName(std::ostream& out, RobotNameClient& names, const Uuid& robot) {
  // Stays empty when the lookup returns no entry. GetRobotValue then opens its fenced block
  // without a name.
  std::string name;
  for (const auto& [id, n] : names.Names({robot.String()})) {
    Labelled(out, "RobotName: ", n);
    Labelled(out, "RobotId: ", id);
    name = n;
  }
  return name;
}

void TriggerRobotsUpdate(const fw::IO& io, const Ids& robots) {
  // Every robot's connection stays open until all robots have been called.
  std::vector<RobotConfigClient> clients;
  for (const auto& id : robots) {
    // One connection is opened for each robot in the list, repeats included. The new client is at
    // the back of the vector, which is where the next line takes it from.
    clients.emplace_back(cli::ConnectTunnel(io));
    // The status comes back as a value here and is not thrown, so a refusal becomes a line of
    // output and the loop goes on. With robots A and B, where A refuses, the output is a fail line
    // for A followed by a success line for B.
    grpc::Status st = clients.back().TriggerConfigsUpdate(id);
    if (st.ok()) {
      *io.out << id.String() << " " << " update success\n";
    } else {
      *io.out << id.String() << " " << " update fail: " << " " << cli::StatusText(st) << "\n";
    }
  }
}

}  // namespace

// Files ----------------------------------------------------------------------

void CreateFile(const FileCreateOptions& o, const fw::IO& io, ConfigClient& client) {
  cm::CreateConfigFileRequest req;
  req.set_filename(o.name);
  req.set_description(o.description);
  // The template is sent as the text of the file, without the YAML to JSON conversion that label
  // and robot values go through.
  req.set_template_(robotlibs::util::ReadFile(o.template_path));
  // Must come before the call, so that bad text stops the command before a file is created.
  CheckUtf8(req.template_());
  auto resp = client.CreateFile(req);
  auto id = IdOf(resp.has_fileid(), resp.fileid());
  // The service has already accepted the file here. The handler therefore reports the unusable id
  // and returns normally; throwing would make a finished create look like a failed one.
  if (!id.ok()) {
    Labelled(*io.out, "uuid exchange fail, but file create success: ", id.error->message());
    return;
  }
  Labelled(*io.out, "FileId: ", id.uuid.String());
}

void GetFile(const FileGetOptions& o, const fw::IO& io, ConfigClient& client) {
  auto resp = client.GetFile(o.file);
  const cm::FileContent& f = resp.filecontent();  // the default record when absent
  std::ostream& out = *io.out;
  // Taken from the options and not from the answer, so the id is shown even when the answer has no
  // record.
  Labelled(out, "FileId: ", o.file.String());
  Labelled(out, "FileName: ", f.filename());
  Labelled(out, "Description: ", f.description());
  Labelled(out, "ModifyAt: ", ModifyAt(f.modifyat()));
  // No newline is put between the template and the closing fence: the fence stands on its own line
  // when the template ends in a newline or is empty.
  out << "``` " << f.filename() << "\n" << f.template_() << "```\n";
}

void ListFiles(const fw::IO& io, ConfigClient& client) {
  auto resp = client.ListFiles();
  IdTable(io, {"File_Name", "File_Id", "Description"}, resp.files(), [](const auto& f) {
    // The has_ check goes along with the id, so a file sent without one is left out of the table.
    return Row{f.filename(), IdOf(f.has_fileid(), f.fileid()), f.description()};
  });
}

void UpdateFile(const FileUpdateOptions& o, const fw::IO& io, ConfigClient& client) {
  cm::UpdateConfigFileRequest req;
  auto* f = req.mutable_file();
  *f->mutable_fileid() = robotlibs::ToPbUUID(o.file);
  f->set_filename(o.name);
  f->set_description(o.description);
  // Without a path the template field is left unset. It then reads as empty and passes the UTF-8
  // check below.
  if (!o.template_path.empty()) f->set_template_(robotlibs::util::ReadFile(o.template_path));
  CheckUtf8(f->template_());
  client.UpdateFile(req);
  *io.out << "update success\n";
}

void DelFile(const FileDelOptions& o, const fw::IO& io, ConfigClient& client) {
  // Throws when the service refuses, so the success line is reached only after an accepted call.
  client.DelFiles(o.files);
  *io.out << "delete file success\n";
}

// Labels ---------------------------------------------------------------------

void CreateLabel(const LabelCreateOptions& o, const fw::IO& io, ConfigClient& client) {
  cm::CreateLabelValueRequest req;
  req.set_labelname(o.name);
  // Read and converted before the request is sent, since the service is given label values as
  // JSON.
  req.set_value(cli::config_manage::yamlToJsonBytes(robotlibs::util::ReadFile(o.value_path)));
  auto resp = client.CreateLabel(req);
  const cm::LabelValueContent& l = resp.label();
  auto id = IdOf(l.has_labelid(), l.labelid());
  // As in CreateFile, the create has already gone through, so an id that does not convert is
  // reported and not thrown.
  if (!id.ok()) {
    Labelled(*io.out, "uuid exchange fail, but file create success: ", id.error->message());
    return;
  }
  Labelled(*io.out, "labelId: ", id.uuid.String());
  Labelled(*io.out, "labelName: ", l.labelname());
  Labelled(*io.out, "Version: ", l.version());
}

void GetLabel(const LabelGetOptions& o, const fw::IO& io, ConfigClient& client,
              RobotNameClient& names) {
  auto resp = client.GetLabel(o.label);
  const cm::LabelValueContent& l = resp.labelcontent();
  std::ostream& out = *io.out;
  Labelled(out, "LabelId: ", o.label.String());
  Labelled(out, "LabelName: ", l.labelname());
  Labelled(out, "Version: ", l.version());
  Labelled(out, "ModifyAt: ", ModifyAt(l.modifyat()));
  PrintBoundRobots(io, names, l.robotid());
  // The lines above are already printed, so a stored value that is not valid JSON costs only the
  // value block and the command still succeeds.
  try {
    // Converted into a variable before the fence is written, so that a failed conversion leaves no
    // half-open block in the output.
    std::string yaml = cli::config_manage::jsonToYamlBytes(l.value());
    out << "```\n" << yaml << "```\n";
  } catch (const base::Error& e) {
    Labelled(out, "Value change fail: ", e.message());
  }
}

void ListLabels(const fw::IO& io, ConfigClient& client) {
  auto resp = client.ListLabels();
  IdTable(io, {"Label_Name", "Label_Id", "Version"}, resp.labels(), [](const auto& l) {
    return Row{l.labelname(), IdOf(l.has_labelid(), l.labelid()), l.version()};
  });
}

void UpdateLabel(const LabelUpdateOptions& o, const fw::IO& io, ConfigClient& client,
                 RobotNameClient& names) {
  cm::UpdateLabelValueRequest req;
  *req.mutable_labelid() = robotlibs::ToPbUUID(o.label);
  req.set_labelname(o.name);
  // With no path given the request carries an empty value, as ValueFromFile returns one.
  req.set_value(ValueFromFile(o.value_path));
  auto resp = client.UpdateLabel(req);
  const cm::LabelValueContent& l = resp.label();
  std::ostream& out = *io.out;
  Labelled(out, "LabelId: ", o.label.String());
  Labelled(out, "LabelName: ", l.labelname());
  Labelled(out, "Version: ", l.version());
  Labelled(out, "ModifyAt: ", ModifyAt(l.modifyat()));
  PrintBoundRobots(io, names, l.robotid());
  out << kDatabaseUpdated << "\n";
}

void DelLabel(const LabelDelOptions& o, const fw::IO& io, ConfigClient& client) {
  client.DelLabels(o.labels);
  *io.out << "delete label success\n";
}

// Robot values, bindings, rendering ----------------------------------------

void CreateRobotValue(const RobotValueOptions& o, const fw::IO& io, ConfigClient& client) {
  std::string value =
      cli::config_manage::yamlToJsonBytes(robotlibs::util::ReadFile(o.value_path));
  auto resp = client.CreateRobotValue(o.robot, value);
  Labelled(*io.out, "robotId: ", o.robot.String());
  Labelled(*io.out, "Version: ", resp.robotcontent().version());
}

void GetRobotValue(const RobotValueGetOptions& o, const fw::IO& io, ConfigClient& client,
                   RobotNameClient& names) {
  std::ostream& out = *io.out;
  // Fetched before anything is printed, so a refused call leaves the output empty.
  auto resp = client.GetRobotValue(o.robot);
  const cm::RobotValueContent& r = resp.robotcontent();
  // Prints the name lines at once, and the returned name becomes the title of the value block
  // below.
  std::string name = PrintRobotName(out, names, o.robot);
  Labelled(out, "Version: ", r.version());
  Labelled(out, "ModifyAt: ", ModifyAt(r.modifyat()));
  try {
    std::string yaml = cli::config_manage::jsonToYamlBytes(r.value());
    out << "``` " << name << "\n" << yaml << "```\n";
  } catch (const base::Error& e) {
    out << "Value change fail: " << e.message() << "\n";
  }

  // Declared outside the try block because the rows below read it after the call.
  cm::GetConfigsResponse configs;
  // The value is already on the screen, so a failure to get the labels is printed as a line and
  // the command ends normally.
  try {
    configs = client.GetConfigs(o.robot);
  } catch (const base::Error& e) {
    out << "bind label get error " << e.message() << "\n";
    return;
  }
  out << "Bind Labels: \n";
  RobotRow(io, "label_name", "label_id");
  // A protobuf map has no fixed order, so the rows may come in a different order from run to run.
  for (const auto& [key, version] : configs.versions()) {
    // This entry stands for the robot itself and is no label, so it gets no row.
    if (key == "robot") continue;
    auto id = IdOf(version.has_id(), version.id());
    if (!id.ok()) {
      out << "change id error " << id.error->message() << "\n";
      // Only this label is passed over; the ones after it are still listed.
      continue;
    }
    RobotRow(io, key, id.uuid.String());
  }
}

void ListRobotValues(const fw::IO& io, ConfigClient& client, RobotNameClient& names) {
  auto resp = client.ListRobots();
  // One lookup for the whole list. The rows below come from its result, so a robot that the lookup
  // does not return has no row.
  auto found = names.Names({resp.robots().begin(), resp.robots().end()});
  std::ostream& out = *io.out;
  Dashes(out, 60);
  RobotRow(io, "robot_name", "robot_id");
  for (const auto& [id, name] : found) RobotRow(io, name, id);
  Dashes(out, 60);
}

void UpdateRobotValue(const RobotValueOptions& o, const fw::IO& io, ConfigClient& client,
                      RobotNameClient& names) {
  auto resp = client.UpdateRobotValue(o.robot, ValueFromFile(o.value_path));
  std::ostream& out = *io.out;
  PrintRobotName(out, names, o.robot);
  const cm::RobotValueContent& r = resp.robotcontent();
  Labelled(out, "Version: ", r.version());
  Labelled(out, "ModifyAt: ", ModifyAt(r.modifyat()));
  // Printed as the JSON in the answer, whereas GetRobotValue converts it to YAML.
  out << "Value: \n" << r.value() << "\n";
  out << kDatabaseUpdated << "\n";
}

void DelRobotValue(const RobotValueDelOptions& o, const fw::IO& io, ConfigClient& client) {
  client.DelRobotValues(o.robots);
  *io.out << "delete robot value success\n";
}

// Labels go before robots in the client call. Both are lists of ids, so a swap would not stand out
// in the code.
void Associate(const BindingOptions& o, const fw::IO& io, ConfigClient& client) {
  client.BindRobotLabel(o.labels, o.robots);
  *io.out << kDatabaseUpdated << "\n";
}

void Disassociate(const BindingOptions& o, const fw::IO& io, ConfigClient& client) {
  client.RemoveRobotLabel(o.labels, o.robots);
  *io.out << "remove success，" << kDatabaseUpdated << "\n";
}

// The answer is a temporary that lives until the end of the statement, long enough for its text to
// be written. A refused call throws before anything is printed.
void RenderFile(const RenderFileOptions& o, const fw::IO& io, ConfigClient& client) {
  *io.out << client.GetRobotConfig(o.file, o.robot).config() << "\n";
}

// Registration ---------------------------------------------------------------

namespace {

ConfigClient Connect(const fw::IO& io) { return ConfigClient(cli::ConnectConfigServer(io)); }

// A verb of the configuration service alone: options parsed, then connected.
template <typename Options, Options (*Parse)(const fw::Invocation&),
          void (*Run)(const Options&, const fw::IO&, ConfigClient&)>
void Plain(fw::Invocation& inv) {
  // Parsing comes first, so a bad command line is refused without opening a connection. Files
  // named in the options are read later, inside Run.
  auto o = Parse(inv);
  auto client = Connect(inv.io);
  Run(o, inv.io, client);
}

// The same, showing robot names (asked for only when needed).
template <typename Options, Options (*Parse)(const fw::Invocation&),
          void (*Run)(const Options&, const fw::IO&, ConfigClient&, RobotNameClient&)>
void Named(fw::Invocation& inv) {
  auto o = Parse(inv);
  auto client = Connect(inv.io);
  RobotNameClient names(inv.io);
  Run(o, inv.io, client, names);
}

}  // namespace

// Adds an entry for each path, replacing one already stored under it. Nothing connects here; that
// happens when a handler is run.
void AddHandlers(fw::HandlerMap& map) {
  map[kTrigger] = [](fw::Invocation& inv) {
    auto o = ParseTrigger(inv);
    // An id list given as an empty string parses to no robots; the command then ends without
    // output or connection.
    if (o.robots.empty()) return;
    TriggerRobotsUpdate(inv.io, o.robots);
  };

  // The list verbs have no options to parse, so they do not fit Plain or Named and are written
  // out.
  map[kFileList] = [](fw::Invocation& inv) {
    auto client = Connect(inv.io);
    ListFiles(inv.io, client);
  };
  map[kFileCreate] = Plain<FileCreateOptions, ParseFileCreate, CreateFile>;
  map[kFileGet] = Plain<FileGetOptions, ParseFileGet, GetFile>;
  map[kFileUpdate] = Plain<FileUpdateOptions, ParseFileUpdate, UpdateFile>;
  map[kFileDel] = Plain<FileDelOptions, ParseFileDel, DelFile>;

  map[kLabelList] = [](fw::Invocation& inv) {
    auto client = Connect(inv.io);
    ListLabels(inv.io, client);
  };
  map[kLabelCreate] = Plain<LabelCreateOptions, ParseLabelCreate, CreateLabel>;
  map[kLabelGet] = Named<LabelGetOptions, ParseLabelGet, GetLabel>;
  map[kLabelUpdate] = Named<LabelUpdateOptions, ParseLabelUpdate, UpdateLabel>;
  map[kLabelDel] = Plain<LabelDelOptions, ParseLabelDel, DelLabel>;

  map[kRobotValueList] = [](fw::Invocation& inv) {
    auto client = Connect(inv.io);
    RobotNameClient names(inv.io);
    ListRobotValues(inv.io, client, names);
  };
  // Create and update of a robot value share one parser, so both require the robot id and the
  // path.
  map[kRobotValueCreate] = Plain<RobotValueOptions, ParseRobotValue, CreateRobotValue>;
  map[kRobotValueGet] = Named<RobotValueGetOptions, ParseRobotValueGet, GetRobotValue>;
  map[kRobotValueUpdate] = Named<RobotValueOptions, ParseRobotValue, UpdateRobotValue>;
  map[kRobotValueDel] = Plain<RobotValueDelOptions, ParseRobotValueDel, DelRobotValue>;

  map[kBindingAssociate] = Plain<BindingOptions, ParseAssociate, Associate>;
  // Has a parser of its own because this verb spells its label flag differently from associate.
  map[kBindingDisassociate] = Plain<BindingOptions, ParseDisassociate, Disassociate>;
  map[kRenderFile] = Plain<RenderFileOptions, ParseRenderFile, RenderFile>;
}

}  // namespace cmd::config

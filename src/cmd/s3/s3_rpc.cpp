/*
 * Carries out the s3 commands against the metadata service, the robot and the object store.
 * AddHandlers wires each verb to parse its options where it has any, connect, and call the handler
 * with the client. Get either asks the robot to upload or downloads the object, depending on the
 * record's state. Put prepares a record, sends the bytes, checks what the store holds and only
 * then finishes the record. Failures travel as base::Error, and the order of the remote calls
 * decides what a failed command leaves behind.
 */
#include "cmd/s3/s3_rpc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>

#include "cli/s3/download.h"
#include "cli/s3/meta_client.h"
#include "cli/s3/records.h"
#include "cli/s3/robot_upload.h"
#include "cli/s3/upload.h"
#include "cmd/s3/s3.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "framework/progress.h"
#include "framework/table.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/file.h"
#include "robot-libs/utils/host.h"
#include "robot-libs/utils/signal_cleanup.h"

namespace cmd::s3 {

namespace {

using cli::s3::MetaClient;
using robotlibs::Uuid;

constexpr const char* kStillUploading =
    "文件正在上传中... 稍等使用 list 指令查看文件状态，Ready状态即可下载";
constexpr const char* kGone = "文件已不存在";
constexpr size_t kListRule = 166;

// printf's %10s: padded on the left to width code points.
std::string PadLeft(const std::string& s, size_t width) {
  size_t n = base::RuneCount(s);
  // The comparison comes first because width - n is unsigned and would wrap for longer text, which
  // is returned uncut. For example, "size" at width 10 gets 6 spaces.
  return n >= width ? s : std::string(width - n, ' ') + s;
}

}  // namespace

void Head(const HeadOptions& o, const fw::IO& io, MetaClient& meta) {
  cli::s3::ShowMeta(*io.out, meta.HeadMeta(o.meta_id));
}

void List(const ListOptions& o, const fw::IO& io, MetaClient& meta) {
  // The robot id is set in every request; without a filter it is the nil UUID.
  meta_backend::ListObjRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(o.robot_id.value_or(Uuid::Nil()));
  req.set_s3bucket(o.bucket);
  req.set_s3endpoint(o.endpoint);
  req.set_description(o.description);
  req.set_limitnum(static_cast<int32_t>(o.limit));
  req.set_sincetime(static_cast<int32_t>(o.since));
  // Called before anything is printed, so a failed call leaves no empty table.
  auto resp = meta.ListObj(req);

  std::ostream& out = *io.out;
  using fw::PadRight;
  const fw::CellPad PadCell(io);
  out << fw::Rule(kListRule);
  out << "| " << PadRight("CollectTime", 20) << " | " << PadRight("description", 25) << " | "
      << PadRight("hostname", 17) << " | " << PadRight("meta_id", 36) << " | "
      << PadRight("state", 7) << " | " << PadLeft("size", 10) << " | " << PadRight("map_id", 36)
      << " \n";
  for (const auto& m : resp.contents()) {
    auto fields = cli::s3::DecodeFieldsInfo(m.expandfields());
    // Converted before the row is begun, so a record without a valid id ends the command after the
    // last complete row. The closing rule is then not printed.
    auto id = robotlibs::ToUUIDOrThrow(m.has_metaid() ? &m.metaid() : nullptr);
    std::string when = robotlibs::ShortTimeText(m.collecttime(), robotlibs::TimeZoneChoice::kUtc,
                                                robotlibs::DateTimeSeparator::kHyphen);
    out << "| " << PadRight(when, 20) << " | " << PadCell(m.description(), 25) << " | "
        << PadCell(fields.Hostname, 15) << " | " << PadRight(id.String(), 34) << " | "
        << PadRight(cli::s3::StateName(m.state()), 7) << " | "
        << PadLeft(cli::s3::SizeText(m.contentlength()), 10) << " | "
        << PadCell(fields.MapId, 36) << " \n";
  }
  out << fw::Rule(kListRule);
}

void ListS3(const fw::IO& io, MetaClient& meta) {
  auto resp = meta.ListS3Servers();
  std::ostream& out = *io.out;
  // The iteration order of a protobuf map is unspecified, so the servers may come in any order.
  // Only bucket and endpoint are shown, not the token's other fields.
  for (const auto& [key, token] : resp.s3servers()) {
    out << key << "\n"
        << "Bucket:  " << token.bucket() << "\n"
        << "Endpoint:  " << token.endpoint() << "\n";
  }
}

namespace {

// Where get writes an object: the robot's path up to its first dot, or the
// meta id, with ".tar".
std::string LocalName(const std::string& meta_path, const Uuid& meta) {
  if (meta_path.empty()) return meta.String() + ".tar";
  // "/data/bags/run.bag" becomes "/data/bags/run.tar". Without a dot, find returns npos and substr
  // keeps the whole path before the suffix is added.
  return meta_path.substr(0, meta_path.find('.')) + ".tar";
}

meta_backend::Metadata::ObjType TypeOf(const std::string& t) {
  if (t == "ROSBAG") return meta_backend::Metadata::ROSBAG;
  if (t == "PICTURE") return meta_backend::Metadata::PICTURE;
  if (t == "MODEL") return meta_backend::Metadata::MODEL;
  // Anything else, including the empty value of an unset flag, counts as OTHER. The comparison is
  // case-sensitive.
  return meta_backend::Metadata::OTHER;
}

}  // namespace

void Get(const GetOptions& o, const fw::IO& io, MetaClient& meta,
         const std::function<RobotUploadClient()>& robot_upload) {
  auto resp = meta.GetObj(o.meta_id);
  const meta_backend::Metadata& rec = resp.content();
  // Needed for the robot call, but converted for every state, so a record without a robot id fails
  // even when only a download would follow.
  Uuid robot = robotlibs::ToUUIDOrThrow(rec.has_robotid() ? &rec.robotid() : nullptr);
  cli::s3::S3Token token = cli::s3::TokenFrom(resp.s3token(), rec.s3objkey());
  std::ostream& out = *io.out;
  token.CaBundle = robotlibs::GetDeployment(io.getenv).ca_bundle;

  // Retry is tested ahead of the state, so it sends the request to the robot even for a record
  // that is READY or UPLOADING. This branch never downloads: the user runs get again once the
  // upload is done.
  if (rec.state() == meta_backend::INIT || o.retry) {
    auto robot_client = robot_upload();
    robot_upload_data::UploadFileRequest req;
    req.set_metapath(rec.metapath());
    *req.mutable_metaid() = robotlibs::ToPbUUID(o.meta_id);
    *req.mutable_s3token() = resp.s3token();
    req.set_objkey(rec.s3objkey());
    bool exist;
    try {
      // The only assignment to exist; the handler below always rethrows, so the value is never
      // read unset.
      exist = robot_client.UploadFile(robot, req);
    } catch (const base::Error&) {
      // The next get asks the robot again.
      try {
        meta.UpdateState(o.meta_id, meta_backend::INIT, robot);
      } catch (const base::Error&) {
      }
      // The inner handler has ended by now, so this rethrows the robot's error and not one from
      // the failed reset.
      throw;
    }
    out << (exist ? kStillUploading : kGone) << "\n";
    return;
  }
  if (rec.state() == meta_backend::UPLOADING) {
    out << kStillUploading << "\n";
    return;
  }
  // Reached for any state other than INIT and UPLOADING when no retry was asked.
  std::string file = LocalName(rec.metapath(), o.meta_id);
  cli::s3::Download(token, file, rec.contentlength(), out);
  out << "s3key:  " << token.ObjKey << "\n"
      << "download success, path:  " << file << "\n";
}

Uuid MachineId() {
  std::string text;
  auto err = robotlibs::util::ReadFileTo("/var/lib/dbus/machine-id", text);
  // Tried only when the first file cannot be read. If both fail, the message is the one for this
  // second file.
  if (err) err = robotlibs::util::ReadFileTo("/etc/machine-id", text);
  if (err) throw base::Error("machineid: " + err->message());
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  // Cuts the surrounding white space, such as the final newline: for "ab\n", b is 0 and e is 1, so
  // 2 characters remain. Text that is all white space gives npos, which substr would reject as a
  // start, hence the separate case.
  text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
  return robotlibs::ParseUuidOrThrow(text);
}

void Put(const PutOptions& o, const fw::IO& io, MetaClient& meta, const Uuid& robot) {
  // This one id ties the steps together: it names the record, the proposed object key and the
  // archive, and finds the record again at the end.
  Uuid id = robotlibs::NewRandomUuid();
  cli::s3::FieldsInfo fields{robotlibs::util::HostName(), o.server_key, ""};
  meta_backend::Metadata m;
  m.set_description(o.description);
  *m.mutable_robotid() = robotlibs::ToPbUUID(robot);
  *m.mutable_metaid() = robotlibs::ToPbUUID(id);
  *m.mutable_collecttime() = robotlibs::ToTimestamp(io.Now());
  m.set_type(TypeOf(o.obj_type));
  m.set_s3objkey(id.String() + ".tar.gz");
  m.set_expandfields(cli::s3::EncodeFieldsInfo(fields));
  auto prepared = meta.PrepareUpload(m, o.server_key);
  // The key comes from the service's reply, not from the one proposed above, so the service has
  // the last word on where the object goes.
  cli::s3::S3Token token = cli::s3::TokenFrom(prepared.s3token(), prepared.objkey());
  token.CaBundle = robotlibs::GetDeployment(io.getenv).ca_bundle;

  struct stat st;
  if (::stat(o.file_path.c_str(), &st) != 0) {
    throw base::Error(base::PathErrorText("stat", o.file_path, errno));
  }
  // Below the threshold the source file itself is sent; from the threshold on, send and archive
  // both name the packed copy. An empty archive therefore means that nothing temporary exists.
  std::string send = o.file_path;
  std::string archive;
  std::ostream* progress = fw::TerminalStderr(*io.err);
  // An interrupted put leaves no archive behind; a failed one keeps it.
  robotlibs::util::SignalCleanup cleanup;
  if (st.st_size >= cli::s3::kArchiveThreshold) {
    // Registered before the archive is built, so that an interrupt during the build also removes
    // the partial file.
    cleanup = robotlibs::util::SignalCleanup::Unlink(cli::s3::ArchivePath(id));
    send = archive = cli::s3::BuildArchive(o.file_path, id, progress);
  }

  int64_t sent = 0;
  cli::s3::ObjectPut store(token);
  {
    // The inner block closes the descriptor before the archive is removed.
    robotlibs::util::UniqueFd fd(::open(send.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw base::Error(base::PathErrorText("open", send, errno));
    sent = store.MultipartUpload(fd.get(), o.file_path, *io.out, progress);
  }
  // The check keeps the user's own file from ever being unlinked. The signal cleanup is released
  // only afterwards, so there is no moment at which an interrupt would leave the archive behind.
  if (!archive.empty()) ::unlink(archive.c_str());
  cleanup.Release();

  cli::s3::S3Meta stored = store.HeadObject();
  // What the store reports goes into the record: it must be what was sent.
  if (stored.ContentLength != sent) {
    // Thrown before the record is finished, so a size mismatch never gets recorded as a completed
    // upload.
    throw base::Error("HeadObject: the stored object holds " + std::to_string(stored.ContentLength) +
                    " bytes, " + std::to_string(sent) + " were sent");
  }
  meta_backend::Metadata done;
  *done.mutable_metaid() = robotlibs::ToPbUUID(id);
  done.set_etag(stored.Etag);
  done.set_contentlength(stored.ContentLength);
  meta.FinishUplod(done);
  robotlibs::log::Infof("%s %s", o.file_path, "Upload success");
  *io.out << "\n";
  // Read back from the service, so the user sees the record as stored and not the local copy.
  cli::s3::ShowMeta(*io.out, meta.HeadMeta(id));
}

namespace {

// A verb of the metadata service alone: options parsed, then connected.
template <typename Options, Options (*Parse)(const fw::Invocation&),
          void (*Run)(const Options&, const fw::IO&, MetaClient&)>
void WithMeta(fw::Invocation& inv) {
  // Parse and Run are template arguments, so each instance is a plain function that fits the
  // handler map. Parsing first means a bad id costs no connection.
  auto o = Parse(inv);
  auto meta = MetaClient::Connect(inv.io);
  Run(o, inv.io, meta);
}

}  // namespace

void AddHandlers(fw::HandlerMap& map) {
  map[kHead] = WithMeta<HeadOptions, ParseHead, Head>;
  map[kList] = WithMeta<ListOptions, ParseList, List>;
  map[kListS3] = [](fw::Invocation& inv) {
    auto meta = MetaClient::Connect(inv.io);
    ListS3(inv.io, meta);
  };
  map[kGet] = [](fw::Invocation& inv) {
    auto o = ParseGet(inv);
    auto meta = MetaClient::Connect(inv.io);
    // The lambda puts off the robot connection until Get calls it. Capturing inv by reference
    // holds because Get finishes before this handler returns.
    Get(o, inv.io, meta, [&inv] { return RobotUploadClient::Connect(inv.io); });
  };
  map[kPut] = [](fw::Invocation& inv) {
    auto o = ParsePut(inv);
    auto meta = MetaClient::Connect(inv.io);
    // The machine id is read before Put's body starts, so a machine without a readable id fails
    // before any record is prepared.
    Put(o, inv.io, meta, MachineId());
  };
}

}  // namespace cmd::s3

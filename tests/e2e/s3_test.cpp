// Moving files between disk and object storage through the sandbox's
// metadata service, its robots and a real S3-compatible store (s3rver, or
// the strict store that QM_TEST_STORE names).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "sandbox.h"
#include "sandbox/certs.h"
#include "store_proxy.h"

namespace {

using nlohmann::json;

using e2e::Slurp;

using e2e::MakeFile;
using e2e::RecordField;

// What the tool reads as this machine's id, in canonical form.
std::string MachineId() {
  std::string text = Slurp("/var/lib/dbus/machine-id");
  if (text.empty()) text = Slurp("/etc/machine-id");
  text = text.substr(0, 32);
  return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" +
         text.substr(16, 4) + "-" + text.substr(20);
}

std::string HostName() {
  char buf[256] = {0};
  gethostname(buf, sizeof buf - 1);
  return buf;
}


class S3 : public e2e::SandboxTest {
 protected:
  S3() { cwd_ = work_.path(); }
  const json& Seed(const std::string& meta_path) { return sb_.Object("TESTING", meta_path); }
  std::vector<json> Calls(const std::string& method) {
    std::vector<json> out;
    for (auto& r : sb_.Requests()) {
      if (r["method"] == method) out.push_back(r);
    }
    return out;
  }
  // Storage tokens for puts (PrepareUpload), gets (GetObj) or both name the
  // proxy in front of the store.
  enum Route { kPuts = 1, kGets = 2, kBoth = 3 };
  void Through(const e2e::StoreProxy& proxy, Route route) {
    json faults = json::array();
    if (route & kPuts) {
      faults.push_back({{"method", "/meta_backend.MetaService/PrepareUpload"}, {"store_endpoint", proxy.address()}});
    }
    if (route & kGets) {
      faults.push_back({{"method", "/meta_backend.MetaService/GetObj"}, {"store_endpoint", proxy.address()}});
    }
    sb_.SetFaults({{"faults", faults}});
  }

  // Waits until the record shows the state (the robot uploads after answering).
  bool WaitForState(const std::string& meta_id, const std::string& state) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (RecordField(Run({"s3", "head", "-m", meta_id}).out, "State") == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Puts a new file of that size through the tool: its meta id, "" when the
  // put failed.
  std::string Stored(const std::string& src, int64_t size, uint32_t seed) {
    MakeFile(src, size, seed);
    auto put = Run({"s3", "put", "-f", src});
    EXPECT_EQ(put.status, 0) << put.err;
    return put.status == 0 ? RecordField(put.out, "MetaID") : "";
  }

  e2e::TempDir work_;
};

TEST_F(S3, ARobotsBagIsAskedForThenDownloadedByteIdentical) {
  const json& bag = Seed("bags/2026-12-14_run1.bag");
  const std::string id = bag["meta_id"];
  auto list = Run({"s3", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::string rule = std::string(166, '-') + "\n";
  auto pad = [](std::string t, size_t n) { return t + std::string(n - t.size(), ' '); };
  EXPECT_EQ(list.out.substr(0, list.out.find('\n', 167) + 1),
            rule + "| " + pad("CollectTime", 20) + " | " + pad("description", 25) + " | " +
                pad("hostname", 17) + " | " + pad("meta_id", 36) + " | " + pad("state", 7) +
                " |       size | " + pad("map_id", 36) + " \n");
  EXPECT_NE(list.out.find(" | nightly run               | lobby-01        | " + id +
                          " | Init    |        0 B |                                      \n"),
            std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.substr(list.out.size() - 167), rule);
  auto req = Calls("/meta_backend.MetaService/ListObj");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["request"], json::parse(R"({"robotId":{"uuid":"AAAAAAAAAAAAAAAAAAAAAA=="},
                                              "limitNum":20,"sinceTime":24})"));

  auto ask = Run({"s3", "get", "-m", id});
  ASSERT_EQ(ask.status, 0) << ask.err;
  EXPECT_EQ(ask.out, "文件正在上传中... 稍等使用 list 指令查看文件状态，Ready状态即可下载\n");
  auto up = Calls("/robot_upload_data.RobotUploadDataService/UploadFile");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0]["metadata"], json({{"hostname", bag["robot_id"]}}));
  EXPECT_EQ(up[0]["request"]["metaPath"], "bags/2026-12-14_run1.bag");
  EXPECT_EQ(up[0]["request"]["objKey"], bag["object_key"]);
  EXPECT_EQ(up[0]["request"]["s3Token"]["endpoint"], sb_.ObjectStore());
  ASSERT_TRUE(WaitForState(id, "Ready"));

  ASSERT_EQ(mkdir((work_.path() + "/bags").c_str(), 0755), 0);
  auto get = Run({"s3", "get", "-m", id});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out.rfind("Starting download, size: 30.0 MB\n", 0), 0u) << get.out.substr(0, 200);
  EXPECT_NE(get.out.find("File size:31457280 downloaded:31457280 percentage:100.00%\r"),
            std::string::npos);
  std::string tail = "\rs3key:  " + bag["object_key"].get<std::string>() +
                     "\ndownload success, path:  bags/2026-12-14_run1.tar\n";
  EXPECT_EQ(get.out.substr(get.out.size() - tail.size()), tail);
  // One line per write, each with its own running total (lines of different
  // reads may come in any order), up to the size.
  std::regex progress("File size:31457280 downloaded:(\\d+) percentage:(\\d+\\.\\d\\d)%\r");
  std::set<int64_t> totals;
  int64_t lines = 0;
  for (std::sregex_iterator it(get.out.begin(), get.out.end(), progress), end; it != end; ++it) {
    totals.insert(std::stoll((*it)[1]));
    ++lines;
  }
  EXPECT_EQ(static_cast<int64_t>(totals.size()), lines);
  ASSERT_FALSE(totals.empty());
  EXPECT_EQ(*totals.rbegin(), 31457280);
  EXPECT_GE(lines, 6);
  EXPECT_TRUE(Slurp(work_.path() + "/bags/2026-12-14_run1.tar") == Slurp(bag["robot_file"]));
}

TEST_F(S3, GetTakesThePathsOfTheRecordsState) {
  // A file the robot no longer has.
  auto lost = Run({"s3", "get", "-m", Seed("bags/lost.bag")["meta_id"]});
  EXPECT_EQ(lost.status, 0) << lost.err;
  EXPECT_EQ(lost.out, "文件已不存在\n");
  // Still uploading: nothing asked, nothing downloaded.
  sb_.Requests();
  auto live = Run({"s3", "get", "-m", Seed("bags/live.bag")["meta_id"]});
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_EQ(live.out, "文件正在上传中... 稍等使用 list 指令查看文件状态，Ready状态即可下载\n");
  EXPECT_TRUE(Calls("/robot_upload_data.RobotUploadDataService/UploadFile").empty());
  EXPECT_FALSE(work_.Exists("bags"));

  // Local names: the meta id without a path; a path cut at its first dot,
  // here a folder's; a folder that does not exist fails the create.
  const json& op = Seed("");
  auto plain = Run({"s3", "get", "-m", op["meta_id"]});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(work_.Read(op["meta_id"].get<std::string>() + ".tar").size(), 1536u * 1024);
  auto model = Run({"s3", "get", "-m", Seed("models/nav.v2/weights.bin")["meta_id"]});
  EXPECT_EQ(model.status, 2);
  EXPECT_EQ(model.err, "failed to create file \"models/nav.tar\", no such file or directory\n");
  ASSERT_EQ(mkdir((work_.path() + "/models").c_str(), 0755), 0);
  model = Run({"s3", "get", "-m", Seed("models/nav.v2/weights.bin")["meta_id"]});
  ASSERT_EQ(model.status, 0) << model.err;
  EXPECT_NE(model.out.find("download success, path:  models/nav.tar\n"), std::string::npos);
  EXPECT_EQ(work_.Read("models/nav.tar").size(), 2u << 20);
}

TEST_F(S3, AFailedRobotRequestResetsTheStateSoTheNextGetAsksAgain) {
  const json& pic = Seed("pictures/front.cam.jpg");
  const std::string id = pic["meta_id"];
  sb_.SetFaults({{"faults", {{{"method", "/robot_upload_data.RobotUploadDataService/UploadFile"},
                              {"code", 14}, {"message", "tunnel closed"}, {"times", 1}}}}});
  auto retry = Run({"s3", "get", "-m", id, "--retry"});
  EXPECT_EQ(retry.status, 2);
  EXPECT_EQ(retry.err, "rpc error: code = Unavailable desc = tunnel closed\n");
  auto reset = Calls("/meta_backend.MetaService/UpdateState");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0]["metadata"], json({{"hostname", pic["robot_id"]}}));
  EXPECT_EQ(reset[0]["request"].value("state", "INIT"), "INIT");
  EXPECT_EQ(RecordField(Run({"s3", "head", "-m", id}).out, "State"), "Init");

  sb_.Requests();
  auto again = Run({"s3", "get", "-m", id});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Calls("/robot_upload_data.RobotUploadDataService/UploadFile").size(), 1u);
  EXPECT_TRUE(WaitForState(id, "Ready"));
}

TEST_F(S3, HeadShowsTheRecordAndBadRecordsOrIdsFail) {
  const json& pic = Seed("pictures/front.cam.jpg");
  auto head = Run({"s3", "head", "-m", pic["meta_id"]});
  ASSERT_EQ(head.status, 0) << head.err;
  std::regex shape(
      "Description: front camera\nRobotID: " + pic["robot_id"].get<std::string>() +
      "\nHostname: lobby-01\nMetaID: " + pic["meta_id"].get<std::string>() +
      "\nMapID: \nState: Ready\nMetaFile: pictures/front.cam.jpg\n"
      "Collect_time: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nEtag: \"[0-9a-f]{32}(-1)?\"\n"
      "Content_length: 1048576\nType: PICTURE\nS3_Key: " + pic["object_key"].get<std::string>() +
      "\nS3_Bucket: quillmere-objects\nS3_Endpoint: " + sb_.ObjectStore() + "\n");
  EXPECT_TRUE(std::regex_match(head.out, shape)) << head.out;

  // Bad ids fail before any connection.
  sb_.Requests();
  for (auto args : std::vector<std::vector<std::string>>{
           {"s3", "head", "-m", "nope"}, {"s3", "get", "-m", "1234"},
           {"s3", "list", "-r", "robot-7"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.err, "uuid: Parse(" + args[3] + "): invalid UUID length: " +
                         std::to_string(args[3].size()) + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(sb_.Requests().empty());

  // A record with empty extra fields fails head, and stops list at its row.
  auto broken = Run({"s3", "head", "-m", Seed("broken/fields.bin")["meta_id"]});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.err, "unexpected end of JSON input\n");
  EXPECT_EQ(broken.out, "");
  auto list = Run({"s3", "list", "--since", "48", "-d", "r"});
  EXPECT_EQ(list.status, 2);
  EXPECT_EQ(list.err, "unexpected end of JSON input\n");
  EXPECT_NE(list.out.find("| nightly run "), std::string::npos);
  EXPECT_NE(list.out.substr(list.out.size() - 167), std::string(166, '-') + "\n");
  auto req = Calls("/meta_backend.MetaService/ListObj");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["request"]["sinceTime"], 48);
  EXPECT_EQ(req[0]["request"]["description"], "r");
}

TEST_F(S3, ListsTheStorageServersWithoutKeys) {
  auto r = Run({"s3", "lists3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string a = "S3\nBucket:  quillmere-objects\nEndpoint:  " + sb_.ObjectStore() + "\n";
  std::string b = "S3-ARCHIVE\nBucket:  quillmere-archive\nEndpoint:  " + sb_.ObjectStore() + "\n";
  EXPECT_TRUE(r.out == a + b || r.out == b + a) << r.out;
  EXPECT_EQ(r.out.find(e2e::Store().access_key), std::string::npos);
  EXPECT_EQ(r.out.find(e2e::Store().secret_key), std::string::npos);
}

TEST_F(S3, PutSendsSmallFilesAsTheyAreAndArchivesLargeOnes) {
  struct Case {
    int64_t size;
    const char* type;
    const char* shown;
    bool archived;
  } cases[] = {{20 << 20, "ROSBAG", "ROSBAG", false},
               {104857600, "rosbag", "OTHER", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string src = work_.path() + "/data " + std::to_string(c.size) + ".bin";
    MakeFile(src, c.size, static_cast<uint32_t>(c.size));
    struct stat before;
    ASSERT_EQ(stat(src.c_str(), &before), 0);
    sb_.Requests();
    auto put = Run({"s3", "put", "-f", src, "-t", c.type, "-d", "field test"});
    ASSERT_EQ(put.status, 0) << put.err;
    std::string id = RecordField(put.out, "MetaID");
    EXPECT_EQ(put.out.substr(0, 1), "\n");
    EXPECT_EQ(RecordField(put.out, "Description"), "field test");
    EXPECT_EQ(RecordField(put.out, "RobotID"), MachineId());
    EXPECT_EQ(RecordField(put.out, "Hostname"), HostName());
    EXPECT_EQ(RecordField(put.out, "State"), "Ready");
    EXPECT_EQ(RecordField(put.out, "Type"), c.shown);
    EXPECT_NE(put.err.find("[INFO] " + src + " Upload success"), std::string::npos) << put.err;
    EXPECT_EQ(put.err.find("tar finish：") != std::string::npos, c.archived) << put.err;
    EXPECT_NE(access(("/tmp/" + id).c_str(), F_OK), 0) << "temporary archive left behind";

    auto prep = Calls("/meta_backend.MetaService/PrepareUpload");
    ASSERT_EQ(prep.size(), 1u);
    EXPECT_EQ(prep[0]["request"]["s3ServerKey"], "S3");
    EXPECT_EQ(prep[0]["request"]["meta"]["s3ObjKey"], id + ".tar.gz");

    // The stored object reads back as sent: the file itself, or its archive.
    auto get = Run({"s3", "get", "-m", id});
    ASSERT_EQ(get.status, 0) << get.err;
    std::string back = work_.path() + "/" + id + ".tar";
    if (c.archived) {
      auto list = e2e::Run("/bin/tar", {"tzvf", back}, e2e::In(home_));
      EXPECT_NE(list.out.find(" " + std::to_string(c.size) + " "), std::string::npos) << list.out;
      EXPECT_NE(list.out.find(" data " + std::to_string(c.size) + ".bin\n"), std::string::npos);
      auto x = e2e::Run("/bin/sh", {"-c", "tar xzOf '" + back + "' | cmp - '" + src + "'"},
                        e2e::In(home_));
      EXPECT_EQ(x.status, 0) << x.out << x.err;
    } else {
      EXPECT_TRUE(Slurp(back) == Slurp(src));
    }
    struct stat after;
    ASSERT_EQ(stat(src.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    unlink(back.c_str());
    unlink(src.c_str());
  }
}

TEST_F(S3, PutFailuresNameTheirCause) {
  auto missing = Run({"s3", "put", "-f", "/nonexistent/file.bin"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "stat /nonexistent/file.bin: no such file or directory\n");

  std::string src = work_.path() + "/f.bin";
  MakeFile(src, 1000, 1);
  auto key = Run({"s3", "put", "-f", src, "-s", "NOPE"});
  EXPECT_EQ(key.status, 2);
  EXPECT_EQ(key.err, "rpc error: code = NotFound desc = s3 server key \"NOPE\" not found\n");

  // An access key the store does not know: the upload cannot start.
  sb_.SetFaults({{"faults", {{{"method", "/meta_backend.MetaService/PrepareUpload"},
                              {"store_access_key", "UNKNOWN"}}}}});
  auto refused = Run({"s3", "put", "-f", src});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "error occur\n");
  EXPECT_NE(refused.err.find("CreateMultipartUpload: InvalidAccessKeyId"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("(status code: 403)"), std::string::npos) << refused.err;

  // The store down.
  sb_.SetFaults({{"faults", {{{"method", "/meta_backend.MetaService/PrepareUpload"},
                              {"store_endpoint", "127.0.0.1:9"}}}}});
  auto down = Run({"s3", "put", "-f", src});
  EXPECT_EQ(down.status, 2);
  EXPECT_EQ(down.out, "error occur\n");
  EXPECT_NE(down.err.find("Post \"http://127.0.0.1:9/quillmere-objects/uploads/"), std::string::npos)
      << down.err;
}

// What our client stores, clients nobody here wrote read back byte for
// byte, and what they store, ours downloads byte for byte.
TEST_F(S3, RcloneAndS3cmdAgreeWithOurClient) {
  const std::string store = sb_.ObjectStore();
  auto rclone = [&](std::vector<std::string> args) {
    auto o = e2e::In(home_);
    o.env["RCLONE_CONFIG_SB_TYPE"] = "s3";
    o.env["RCLONE_CONFIG_SB_PROVIDER"] = "Other";
    o.env["RCLONE_CONFIG_SB_ACCESS_KEY_ID"] = e2e::Store().access_key;
    o.env["RCLONE_CONFIG_SB_SECRET_ACCESS_KEY"] = e2e::Store().secret_key;
    o.env["RCLONE_CONFIG_SB_ENDPOINT"] = "http://" + store;
    args.insert(args.begin(), "--config=/dev/null");
    return e2e::Run("/usr/bin/rclone", args, o);
  };
  auto s3cmd = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"-c", "/dev/null", "--access_key=" + e2e::Store().access_key,
                                    "--secret_key=" + e2e::Store().secret_key, "--host=" + store,
                                    "--host-bucket=" + store, "--no-ssl", "--force"};
    all.insert(all.end(), args.begin(), args.end());
    return e2e::Run("/usr/bin/s3cmd", all, e2e::In(home_));
  };

  std::string src = work_.path() + "/seven.bin";
  MakeFile(src, (7 << 20) + 3, 7);
  auto put = Run({"s3", "put", "-f", src});
  ASSERT_EQ(put.status, 0) << put.err;
  std::string key = "quillmere-objects/" + RecordField(put.out, "S3_Key");
  auto rc = rclone({"copyto", "sb:" + key, work_.path() + "/by-rclone"});
  ASSERT_EQ(rc.status, 0) << rc.err;
  EXPECT_TRUE(Slurp(work_.path() + "/by-rclone") == Slurp(src));
  auto sc = s3cmd({"get", "s3://" + key, work_.path() + "/by-s3cmd"});
  ASSERT_EQ(sc.status, 0) << sc.err;
  EXPECT_TRUE(Slurp(work_.path() + "/by-s3cmd") == Slurp(src));

  // They replace two stored objects with other bytes of the same length.
  struct Theirs {
    const char* meta_path;
    int64_t size;
    bool with_rclone;
  } theirs[] = {{"", 1536 * 1024, false}, {"pictures/front.cam.jpg", 1 << 20, true}};
  for (const auto& t : theirs) {
    const json& seed = Seed(t.meta_path);
    std::string file = work_.path() + "/theirs-" + std::to_string(t.size);
    MakeFile(file, t.size, 99);
    std::string where = "quillmere-objects/" + seed["object_key"].get<std::string>();
    auto up = t.with_rclone ? rclone({"copyto", file, "sb:" + where})
                            : s3cmd({"put", file, "s3://" + where});
    ASSERT_EQ(up.status, 0) << up.err;
    if (t.meta_path[0]) {
      ASSERT_EQ(mkdir((work_.path() + "/pictures").c_str(), 0755), 0);
    }
    auto get = Run({"s3", "get", "-m", seed["meta_id"]});
    ASSERT_EQ(get.status, 0) << get.err;
    std::string local = t.meta_path[0] ? "/pictures/front.tar"
                                       : "/" + seed["meta_id"].get<std::string>() + ".tar";
    EXPECT_TRUE(Slurp(work_.path() + local) == Slurp(file)) << t.meta_path;
  }
}

// On a terminal, an upload shows one progress line, rewritten and cleared;
// with standard error on a pipe (every other test) nothing is added.
TEST_F(S3, PutShowsProgressOnATerminalOnly) {
  std::string src = work_.path() + "/progress.bin";
  MakeFile(src, 12 << 20, 12);
  auto o = Opts();
  e2e::PtyChild t(e2e::CliPath(), {"s3", "put", "-f", src}, o);
  ASSERT_EQ(t.Wait(), 0) << t.output();
  EXPECT_NE(t.output().find("\ruploading 12.0 MiB / 12.0 MiB (100%)"), std::string::npos) << t.output();
  EXPECT_NE(t.output().find("\r\x1b[K"), std::string::npos);
  auto piped = Run({"s3", "put", "-f", src});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find("uploading"), std::string::npos) << piped.err;
}

// On a terminal, the download's progress still rewrites its line with a
// carriage return (server text there is escaped, the tool's own is not).
TEST_F(S3, GetProgressRewritesTheLineOnATerminal) {
  std::string src = work_.path() + "/small.bin";
  MakeFile(src, 2 << 20, 2);
  auto put = Run({"s3", "put", "-f", src});
  ASSERT_EQ(put.status, 0) << put.err;
  auto o = Opts();
  e2e::PtyChild t(e2e::CliPath(), {"s3", "get", "-m", RecordField(put.out, "MetaID")}, o);
  ASSERT_EQ(t.Wait(), 0) << t.output();
  EXPECT_NE(t.output().find("File size:2097152 downloaded:2097152 percentage:100.00%\rs3key:  "),
            std::string::npos)
      << t.output();
}

// A store that fails some requests: one failure is recovered by the
// client's retries; failures that persist fail the command, never reported
// as success.
TEST_F(S3, FailuresOfTheStoreAreRetriedOrReported) {
  const json& op = Seed("");
  const std::string id = op["meta_id"];
  std::atomic<int> cut{0}, slow{0};
  e2e::StoreProxy once(sb_.ObjectStore(), [&](const std::string& method, const std::string& target,
                                              const std::string& range) {
    if (method == "GET" && range == "bytes=0-1572863" && cut++ == 0) return e2e::StoreProxy::Action::kCut;
    if (method == "PUT" && target.find("partNumber=2") != std::string::npos && slow++ < 2) {
      return e2e::StoreProxy::Action::kSlowDown;
    }
    return e2e::StoreProxy::Action::kPass;
  });
  Through(once, kBoth);
  auto get = Run({"s3", "get", "-m", id});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(once.failed(), 1);
  EXPECT_EQ(work_.Read(id + ".tar").size(), 1536u * 1024);

  std::string src = work_.path() + "/eleven.bin";
  MakeFile(src, 11 << 20, 11);
  auto put = Run({"s3", "put", "-f", src});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(once.failed(), 3);
  std::string new_id = RecordField(put.out, "MetaID");
  sb_.ClearFaults();
  auto back = Run({"s3", "get", "-m", new_id});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(Slurp(work_.path() + "/" + new_id + ".tar") == Slurp(src));

  // Every ranged read cut: the command fails with the download's text.
  e2e::StoreProxy always(sb_.ObjectStore(), [](const std::string& method, const std::string&,
                                               const std::string&) {
    return method == "GET" ? e2e::StoreProxy::Action::kCut : e2e::StoreProxy::Action::kPass;
  });
  Through(always, kGets);
  auto fail = Run({"s3", "get", "-m", id});
  EXPECT_EQ(fail.status, 2);
  EXPECT_EQ(fail.err.rfind("failed to download file, ", 0), 0u) << fail.err;
  EXPECT_EQ(fail.out.find("download success"), std::string::npos);
}

// Every answer of a download must hold the bytes asked: a store that
// answers with other bytes, or more than its range, fails the command after
// the retries; one such answer among good ones is retried, and the file
// holds the object's bytes exactly.
TEST_F(S3, AnswersHoldingOtherBytesThanAskedNeverPassForTheObject) {
  std::string src = work_.path() + "/twelve.bin";
  const std::string id = Stored(src, 12 << 20, 21);
  ASSERT_FALSE(id.empty());
  using A = e2e::StoreProxy::Action;
  const struct {
    const char* name;
    A action;
    int times;  // answers spoilt; -1: all of them
    bool succeeds;
  } cases[] = {
      {"other bytes, always", A::kOtherBytes, -1, false},
      {"overlong, always", A::kOverlong, -1, false},
      {"other bytes, once", A::kOtherBytes, 1, true},
      {"overlong, once", A::kOverlong, 1, true},
      {"cut, once", A::kCut, 1, true},
      {"429, twice", A::kTooMany, 2, true},
      {"503, twice", A::kSlowDown, 2, true},
      {"500, three times", A::kInternal, 3, true},
      {"500, always", A::kInternal, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> spoilt{0};
    // The second part's reads: a range that does not start at the object's start.
    e2e::StoreProxy proxy(sb_.ObjectStore(), [&](const std::string& method, const std::string&,
                                                 const std::string& range) {
      bool second = method == "GET" && range.rfind("bytes=5242880-", 0) == 0;
      if (second && (c.times < 0 || spoilt++ < c.times)) return c.action;
      return A::kPass;
    });
    Through(proxy, kGets);
    std::remove((work_.path() + "/" + id + ".tar").c_str());
    auto get = Run({"s3", "get", "-m", id});
    if (c.succeeds) {
      ASSERT_EQ(get.status, 0) << get.err;
      EXPECT_EQ(proxy.failed(), c.times);
      EXPECT_TRUE(Slurp(work_.path() + "/" + id + ".tar") == Slurp(src));
    } else {
      EXPECT_EQ(get.status, 2);
      EXPECT_EQ(get.err.rfind("failed to download file, GetObject: ", 0), 0u) << get.err;
      EXPECT_EQ(get.out.find("download success"), std::string::npos);
      EXPECT_EQ(proxy.failed(), 4);  // every try of the one range
    }
  }
}

// The record's length is only what progress is shown against: the object
// is fetched whole, at the length the store gives for it.
TEST_F(S3, ARecordWhoseLengthIsNotTheObjectsStillDownloadsTheObject) {
  std::string src = work_.path() + "/seven.bin";
  const std::string id = Stored(src, 7 << 20, 7);
  ASSERT_FALSE(id.empty());
  const struct {
    const char* record;
    const char* start;
    const char* last_progress;
  } cases[] = {
      {"0", "Starting download, size: 0 B\n", "File size:0 downloaded:7340032 percentage:+Inf%\r"},
      {"1048576", "Starting download, size: 1.0 MB\n",
       "File size:1048576 downloaded:7340032 percentage:700.00%\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    sb_.SetFaults({{"faults", {{{"method", "/meta_backend.MetaService/GetObj"},
                                {"answer_value", c.record}}}}});
    auto get = Run({"s3", "get", "-m", id});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out.rfind(c.start, 0), 0u) << get.out.substr(0, 100);
    EXPECT_NE(get.out.find(c.last_progress), std::string::npos);
    EXPECT_TRUE(Slurp(work_.path() + "/" + id + ".tar") == Slurp(src));
  }
}

// The object is fetched at the length HeadObject gave: ranges that say it
// is longer or shorter now fail the download, never a file cut or padded.
TEST_F(S3, AnObjectWhoseLengthChangesDuringTheGetFails) {
  std::string src = work_.path() + "/three.bin";
  const int64_t length = 3 << 20;
  const std::string id = Stored(src, length, 3);
  ASSERT_FALSE(id.empty());
  using A = e2e::StoreProxy::Action;
  const struct {
    const char* name;
    A head;
    int64_t at_start;
  } cases[] = {
      {"grew", A::kShortHead, length - 16},
      {"shrank", A::kOverlong, length + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::StoreProxy proxy(sb_.ObjectStore(), [&](const std::string& method, const std::string&,
                                                 const std::string&) {
      return method == "HEAD" ? c.head : A::kPass;
    });
    sb_.SetFaults({{"faults", {{{"method", "/meta_backend.MetaService/GetObj"},
                                {"store_endpoint", proxy.address()}}}}});
    auto get = Run({"s3", "get", "-m", id});
    EXPECT_EQ(get.status, 2);
    const std::string why = "failed to download file, the object changed during the download: " +
                            ("it holds " + std::to_string(length) + " bytes, ") +
                            std::to_string(c.at_start) + " at the start";
    EXPECT_NE(get.err.find(why), std::string::npos) << get.err;
    EXPECT_EQ(get.out.find("download success"), std::string::npos);
    EXPECT_EQ(proxy.failed(), 1);
  }
}

// A download that does not finish keeps the bytes received from the start
// of the object and no more: never a file of the object's length with a
// hole where a range never came. Ranges stall or always fail; the command
// is then ended by a signal (once the last range is on disk, so the file
// has had the object's length) or fails by itself.
TEST_F(S3, AnUnfinishedGetKeepsOnlyTheBytesReceivedFromTheStart) {
  std::string src = work_.path() + "/eleven.bin";
  const int64_t length = (11 << 20) + 99;  // three ranges, the last one short
  const std::string id = Stored(src, length, 31);
  ASSERT_FALSE(id.empty());
  const std::string source = Slurp(src);
  const std::string file = work_.path() + "/" + id + ".tar";
  auto size_of = [&] {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  };
  // Waits (a minute at most) until the file's first n bytes are the object's.
  auto holds_first = [&](size_t n) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      std::string got = Slurp(file);
      if (got.size() >= n && got.compare(0, n, source, 0, n) == 0) return true;
    }
    return false;
  };
  using A = e2e::StoreProxy::Action;
  const struct {
    const char* name;
    const char* range;  // the range that misbehaves
    A action;
    int sig;               // 0: the download fails by itself
    bool after_the_first;  // misbehave once the first range is on disk
    int64_t kept;
  } cases[] = {
      {"first range stalls, SIGINT", "bytes=0-", A::kStall, SIGINT, false, 0},
      {"first range stalls, SIGTERM", "bytes=0-", A::kStall, SIGTERM, false, 0},
      {"first range stalls, SIGHUP", "bytes=0-", A::kStall, SIGHUP, false, 0},
      {"first range always 503", "bytes=0-", A::kSlowDown, 0, false, 0},
      {"second range always 503", "bytes=5242880-", A::kSlowDown, 0, true, 5242880},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(file.c_str());
    e2e::StoreProxy proxy(sb_.ObjectStore(), [&](const std::string& method, const std::string&,
                                                 const std::string& range) {
      if (method != "GET" || range.rfind(c.range, 0) != 0) return A::kPass;
      if (c.after_the_first) {
        EXPECT_TRUE(holds_first(5242880));
      }
      return c.action;
    });
    Through(proxy, kGets);
    e2e::Child get(e2e::CliPath(), {"s3", "get", "-m", id}, Opts());
    if (c.sig) {
      for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
           size_of() != length && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(size_of(), length) << "the last range never came";
      ASSERT_EQ(proxy.failed(), 1);
      get.Signal(c.sig);
    }
    auto r = get.Wait();
    if (c.sig) {
      EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err.rfind("failed to download file, GetObject: ", 0), 0u) << r.err;
      EXPECT_EQ(proxy.failed(), 4);  // every try of the one range
    }
    EXPECT_EQ(size_of(), c.kept);
    const std::string kept = Slurp(file);
    EXPECT_TRUE(kept == source.substr(0, kept.size()));
  }
}

// An empty file is one empty part and a completion naming it, which a
// strict store takes (one with no part it refuses); it reads back empty.
TEST_F(S3, AnEmptyFileIsStoredAsOneEmptyPart) {
  std::string src = work_.path() + "/empty.bin";
  MakeFile(src, 0, 0);
  e2e::StoreProxy proxy(sb_.ObjectStore());
  Through(proxy, kBoth);
  auto put = Run({"s3", "put", "-f", src});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(RecordField(put.out, "State"), "Ready");
  auto sent = proxy.requests();
  for (const auto& r : sent) EXPECT_EQ(r.refused, "") << r.method << " " << r.path;
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].query, (std::map<std::string, std::string>{{"uploads", ""}}));
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(sent[1].query.at("partNumber"), "1");
  EXPECT_EQ(sent[1].body_size, 0u);
  EXPECT_EQ(sent[2].method, "POST");
  EXPECT_EQ(sent[2].query.at("uploadId"), sent[1].query.at("uploadId"));
  std::regex one_part("^.*<CompleteMultipartUpload[^>]*>\\s*<Part><ETag>[^<]+</ETag>"
                      "<PartNumber>1</PartNumber></Part>\\s*</CompleteMultipartUpload>\\s*$");
  EXPECT_TRUE(std::regex_match(sent[2].body, one_part)) << sent[2].body;
  EXPECT_EQ(sent[3].method, "HEAD");

  const std::string id = RecordField(put.out, "MetaID");
  auto get = Run({"s3", "get", "-m", id});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(work_.Exists(id + ".tar"));
  EXPECT_EQ(work_.Read(id + ".tar"), "");
}

// A write that fails ends the download with the write's error, not with
// the errors of the ranges it stopped.
TEST_F(S3, AWriteThatFailsEndsTheDownloadWithItsError) {
  std::string src = work_.path() + "/twelve.bin";
  const std::string id = Stored(src, 12 << 20, 12);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(::symlink("/dev/full", (work_.path() + "/" + id + ".tar").c_str()), 0);
  auto get = Run({"s3", "get", "-m", id});
  EXPECT_EQ(get.status, 2);
  EXPECT_EQ(get.err, "failed to download file, write " + id + ".tar: no space left on device\n");
  EXPECT_EQ(get.out.find("download success"), std::string::npos) << get.out.substr(0, 200);
}

// Answers larger than any store's are not read whole, nor shown: the put
// fails naming the request, with a short message.
TEST_F(S3, StoreAnswersTooLargeToHoldFailThePut) {
  std::string src = work_.path() + "/one.bin";
  MakeFile(src, 1 << 20, 1);
  const struct {
    const char* request;
    const char* query;  // of the request answered with the huge body
    int64_t size;
  } cases[] = {
      {"CreateMultipartUpload", "?uploads", 64ll << 20},
      {"CompleteMultipartUpload", "?uploadId=", 400ll << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    e2e::StoreProxy proxy(sb_.ObjectStore(), [&](const std::string& method,
                                                 const std::string& target, const std::string&) {
      bool hit = method == "POST" && target.find(c.query) != std::string::npos;
      return hit ? e2e::StoreProxy::Action::kHugeBody : e2e::StoreProxy::Action::kPass;
    });
    proxy.set_huge_body(c.size);
    Through(proxy, kPuts);
    auto put = Run({"s3", "put", "-f", src});
    EXPECT_EQ(put.status, 2);
    EXPECT_NE(put.err.find(std::string(c.request) + ": "), std::string::npos) << put.err.substr(0, 300);
    EXPECT_NE(put.err.find("longer than"), std::string::npos) << put.err.substr(0, 300);
    EXPECT_LT(put.err.size(), 2048u);
    EXPECT_EQ(proxy.failed(), 1);  // never asked again
    EXPECT_LT(proxy.huge_sent(), c.size / 2);
  }
}

// A put interrupted while it archives leaves no archive in the temporary
// folder, and the source as it was.
TEST_F(S3, AnInterruptedPutLeavesNoArchive) {
  std::string src = work_.path() + "/big.bin";
  MakeFile(src, 104857600, 100);
  const std::string before = Slurp(src);
  // The archive in the temporary folder that the put holds open: puts of
  // other tests running beside this one make theirs there too.
  auto archive_of = [](int pid) -> std::string {
    std::regex uuid("/tmp/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && std::regex_match(target, uuid)) return target.substr(5);
    }
    return "";
  };
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    e2e::Child child(e2e::CliPath(), {"s3", "put", "-f", src}, Opts());
    // Waits for the archive to be begun.
    std::string archive;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         archive.empty() && std::chrono::steady_clock::now() < deadline;) {
      std::string open = archive_of(child.pid());
      struct stat st;
      if (!open.empty() && ::stat(("/tmp/" + open).c_str(), &st) == 0 && st.st_size > 0) archive = open;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(archive.empty());
    child.Signal(sig);
    auto r = child.Wait();
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + archive));
    EXPECT_TRUE(Slurp(src) == before);
  }
}

// The length the store reports for a stored object is what the record
// gets: one other than the bytes sent fails the put instead.
TEST_F(S3, APutWhoseStoredLengthIsNotWhatWasSentFails) {
  std::string src = work_.path() + "/three.bin";
  MakeFile(src, 3 << 20, 3);
  e2e::StoreProxy proxy(sb_.ObjectStore(), [](const std::string& method, const std::string&,
                                              const std::string&) {
    return method == "HEAD" ? e2e::StoreProxy::Action::kOverlong : e2e::StoreProxy::Action::kPass;
  });
  Through(proxy, kPuts);
  auto put = Run({"s3", "put", "-f", src});
  EXPECT_EQ(put.status, 2);
  EXPECT_EQ(put.err, "HeadObject: the stored object holds 3145744 bytes, 3145728 were sent\n");
  EXPECT_TRUE(Calls("/meta_backend.MetaService/FinishUplod").empty());
}

// Parts are read one ahead while the one before is sent: a file cut short
// meanwhile still fails the put, whichever part finds it short, and the
// upload is never completed.
TEST_F(S3, AFileThatShrinksWhileBeingSentFails) {
  std::string src = work_.path() + "/shrinking.bin";
  MakeFile(src, 15 << 20, 7);
  e2e::StoreProxy proxy(sb_.ObjectStore(), [&](const std::string& method, const std::string& target,
                                               const std::string&) {
    if (method == "PUT" && target.find("?partNumber=1&") != std::string::npos) {
      EXPECT_EQ(::truncate(src.c_str(), 6 << 20), 0);
    }
    return e2e::StoreProxy::Action::kPass;
  });
  Through(proxy, kPuts);
  auto put = Run({"s3", "put", "-f", src});
  EXPECT_EQ(put.status, 2);
  EXPECT_EQ(put.err, "read " + src + ": file shrank while being sent\n");
  auto sent = proxy.requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1].query["partNumber"], "1");
  for (const auto& r : sent) {
    EXPECT_FALSE(r.method == "POST" && r.query.count("uploadId")) << "the upload was completed";
  }
  EXPECT_TRUE(Calls("/meta_backend.MetaService/FinishUplod").empty());
}

// What goes to the store, checked as a strict store checks it (digests of
// every body, the signature with the store's secret) and looked at request
// by request: the parts, their numbers and sizes, the user metadata, the
// ranges of the download.
TEST_F(S3, RequestsAreWhatAStrictStoreWants) {
  std::string src = work_.path() + "/wire.bin";
  MakeFile(src, 12 << 20, 5);
  e2e::StoreProxy proxy(sb_.ObjectStore());
  Through(proxy, kBoth);
  auto put = Run({"s3", "put", "-f", src});
  ASSERT_EQ(put.status, 0) << put.err;
  auto sent = proxy.requests();
  for (const auto& r : sent) EXPECT_EQ(r.refused, "") << r.method << " " << r.path;
  ASSERT_EQ(sent.size(), 6u);
  ASSERT_FALSE(sent[1].query["uploadId"].empty());
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].query, (std::map<std::string, std::string>{{"uploads", ""}}));
  EXPECT_EQ(sent[0].headers["x-amz-meta-robothostname"], HostName());
  EXPECT_EQ(sent[0].headers["x-amz-meta-orgin_file"], "wire.bin");
  const size_t sizes[] = {5242880, 5242880, 2097152};
  for (int i = 0; i < 3; ++i) {
    const auto& part = sent[1 + i];
    EXPECT_EQ(part.method, "PUT");
    EXPECT_EQ(part.query.at("partNumber"), std::to_string(i + 1));
    EXPECT_EQ(part.query.at("uploadId"), sent[1].query.at("uploadId"));
    EXPECT_EQ(part.body_size, sizes[i]);
    EXPECT_EQ(part.headers.count("content-md5"), 1u);
  }
  EXPECT_EQ(sent[4].method, "POST");
  EXPECT_EQ(sent[4].query.at("uploadId"), sent[1].query.at("uploadId"));
  EXPECT_EQ(sent[5].method, "HEAD");

  const std::string id = RecordField(put.out, "MetaID");
  auto get = Run({"s3", "get", "-m", id});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(Slurp(work_.path() + "/" + id + ".tar") == Slurp(src));
  auto read = proxy.requests();
  read.erase(read.begin(), read.begin() + 6);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].method, "HEAD");
  std::set<std::string> ranges;
  for (size_t i = 1; i < read.size(); ++i) {
    EXPECT_EQ(read[i].refused, "");
    ranges.insert(read[i].headers["range"]);
  }
  EXPECT_EQ(ranges, (std::set<std::string>{"bytes=0-5242879", "bytes=5242880-10485759",
                                           "bytes=10485760-12582911"}));

  // A store whose secret is not the one the token names refuses the first
  // request: the put fails with the store's word, and no part is sent.
  e2e::StoreProxy strict(sb_.ObjectStore(), [](const std::string&, const std::string&,
                                               const std::string&) {
    return e2e::StoreProxy::Action::kPass;
  }, "another secret");
  Through(strict, kPuts);
  auto refused = Run({"s3", "put", "-f", src});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "error occur\n");
  EXPECT_EQ(refused.err,
            "CreateMultipartUpload: SignatureDoesNotMatch: refused by the proxy (status code: 403)\n");
  EXPECT_EQ(strict.requests().size(), 1u);
}

}  // namespace

namespace {

std::string Md5Of(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), n);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A multipart upload's ETag as S3 forms it: the MD5 of the parts' MD5s,
// then the count of parts.
std::string MultipartETag(const std::string& bytes, size_t part) {
  std::string digests;
  size_t parts = 0;
  for (size_t at = 0; at < bytes.size() || parts == 0; at += part, ++parts) {
    digests += Md5Of(bytes.substr(at, part));
  }
  return "\"" + Hex(Md5Of(digests)) + "-" + std::to_string(parts) + "\"";
}

// What the store keeps of a put, asked with another client's signed HEAD:
// the bytes, the length, the user metadata under the names the store gives
// them and its ETag for the parts sent, which the record keeps too.
TEST_F(S3, TheStoreKeepsThePutsBytesMetadataAndETag) {
  // The gateway keeps a metadata name's underscore as a dash; s3rver keeps it.
  const std::string origin = e2e::Store().strict ? "x-amz-meta-orgin-file" : "x-amz-meta-orgin_file";
  // The gateway gives a multipart upload S3's ETag (a single part's too);
  // s3rver gives the MD5 of the whole object.
  auto etag = [](const std::string& bytes) {
    return e2e::Store().strict ? MultipartETag(bytes, 5242880) : "\"" + Hex(Md5Of(bytes)) + "\"";
  };
  for (int64_t size : {int64_t{1000}, int64_t{(7 << 20) + 3}}) {
    SCOPED_TRACE(size);
    std::string src = work_.path() + "/kept_" + std::to_string(size) + ".bin";
    std::string id = Stored(src, size, static_cast<uint32_t>(size));
    ASSERT_FALSE(id.empty());
    auto head = Run({"s3", "head", "-m", id});
    ASSERT_EQ(head.status, 0) << head.err;
    auto stored = e2e::StoreHead(sb_.ObjectStore(), "quillmere-objects/" + RecordField(head.out, "S3_Key"));
    EXPECT_EQ(stored[":status"], "200");
    EXPECT_EQ(stored["content-length"], std::to_string(size));
    EXPECT_EQ(stored["x-amz-meta-robothostname"], HostName());
    EXPECT_EQ(stored[origin], "kept_" + std::to_string(size) + ".bin");
    EXPECT_EQ(stored["etag"], etag(Slurp(src)));
    EXPECT_EQ(RecordField(head.out, "Etag"), stored["etag"]);
    EXPECT_EQ(RecordField(head.out, "Content_length"), std::to_string(size));

    auto get = Run({"s3", "get", "-m", id});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(Slurp(work_.path() + "/" + id + ".tar") == Slurp(src));
  }
}

// Over HTTPS the store's certificate is checked against the deployment's CA
// bundle, by the tool's puts and gets and by the sandbox's robots; a bundle
// that does not vouch for it fails the transfer at once, naming the bundle.
TEST_F(S3, OverHttpsTheStoresCertificateIsCheckedAgainstTheCaBundle) {
  const e2e::TestStore& store = e2e::Store();
  if (!store.strict) GTEST_SKIP() << "needs the strict store's HTTPS endpoint (QM_TEST_STORE)";
  e2e::Sandbox tls({"--store-endpoint", store.https_endpoint, "--store-access-key", store.access_key,
                    "--store-secret-key", store.secret_key, "--store-ca", store.ca_bundle});
  EXPECT_EQ(tls.ObjectStore(), store.https_endpoint);
  auto o = With(tls.For(home_));

  // A robot's file, stored over HTTPS by the sandbox at its start.
  const json& pic = tls.Object("TESTING", "pictures/front.cam.jpg");
  ASSERT_EQ(mkdir((work_.path() + "/pictures").c_str(), 0755), 0);
  auto seeded = e2e::Cli({"s3", "get", "-m", pic["meta_id"]}, o);
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  EXPECT_TRUE(work_.Read("pictures/front.tar") == Slurp(pic["robot_file"]));

  std::string src = work_.path() + "/secure.bin";
  MakeFile(src, (6 << 20) + 1, 6);
  auto put = e2e::Cli({"s3", "put", "-f", src}, o);
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(RecordField(put.out, "S3_Endpoint"), store.https_endpoint);
  const std::string id = RecordField(put.out, "MetaID");
  auto get = e2e::Cli({"s3", "get", "-m", id}, o);
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(work_.Read(id + ".tar") == Slurp(src));

  // The sandbox's own CA (its services stay reachable) and another one.
  std::string bundle = Slurp(tls.state() + "/ca.pem");
  const std::string end = "-----END CERTIFICATE-----\n";
  std::string wrong = work_.Write("wrong-ca.pem", bundle.substr(0, bundle.find(end) + end.size()) +
                                                      sandbox::MakeCa("not the store's CA").cert);
  std::string deploy = Slurp(tls.deployment());
  deploy.replace(deploy.find(tls.state() + "/ca.pem"), tls.state().size() + 7, wrong);
  o.env["QUILLMERE_DEPLOYMENT"] = work_.Write("deployment-wrong-ca.yaml", deploy);
  const std::string refusal = "SSL certificate problem: unable to get local issuer certificate "
                              "(checked against CA bundle " + wrong + ")";
  auto refused_put = e2e::Cli({"s3", "put", "-f", src}, o);
  EXPECT_EQ(refused_put.status, 2);
  EXPECT_EQ(refused_put.out, "error occur\n");
  EXPECT_NE(refused_put.err.find("Post \"" + store.https_endpoint + "/quillmere-objects/uploads/"),
            std::string::npos) << refused_put.err;
  EXPECT_NE(refused_put.err.find(refusal), std::string::npos) << refused_put.err;
  unlink((work_.path() + "/" + id + ".tar").c_str());
  auto refused_get = e2e::Cli({"s3", "get", "-m", id}, o);
  EXPECT_EQ(refused_get.status, 2);
  EXPECT_NE(refused_get.err.find("failed to download file, HeadObject: Head \"" + store.https_endpoint +
                                 "/quillmere-objects/"), std::string::npos) << refused_get.err;
  EXPECT_NE(refused_get.err.find(refusal), std::string::npos) << refused_get.err;
  // Refused once, not tried again: a retry cannot make the bundle vouch.
  auto traced_o = o;
  traced_o.env["QUILLMERE_DEBUG"] = "api";
  auto traced = e2e::Cli({"s3", "get", "-m", id}, traced_o);
  EXPECT_EQ(traced.status, 2);
  size_t heads = 0;
  for (size_t at = 0; (at = traced.err.find("http start HEAD ", at)) != std::string::npos; ++at) ++heads;
  EXPECT_EQ(heads, 1u) << traced.err;
}

// The sandbox on a store it did not start: told to use the shared sandbox's
// store (with the two object buckets swapped, keys from the environment), it
// starts no s3rver, and every token, listing and the map settings name that
// store; what the tool puts there another client reads back.
TEST_F(S3, TheSandboxRunsOnAStoreItWasGiven) {
  const e2e::TestStore& store = e2e::Store();
  const std::string endpoint = sb_.ObjectStore();
  e2e::Sandbox other({"--store-endpoint", endpoint, "--store-bucket", "quillmere-archive",
                      "--store-archive-bucket", "quillmere-objects"},
                     {{"QUILLMERE_SANDBOX_STORE_ACCESS_KEY", store.access_key},
                      {"QUILLMERE_SANDBOX_STORE_SECRET_KEY", store.secret_key}});
  EXPECT_EQ(other.ObjectStore(), endpoint);
  EXPECT_EQ(Slurp(other.state() + "/ports.json").find("objectstore"), std::string::npos);
  EXPECT_NE(Slurp(other.deployment())
                .find("map_objects:\n  endpoint: \"" + endpoint + "\"\n  bucket: \"bucket-task-map\"\n"
                      "  access_key: \"" + store.access_key + "\"\n  secret_key: \"" +
                      store.secret_key + "\"\n"),
            std::string::npos)
      << Slurp(other.deployment());
  auto o = With(other.For(home_));
  auto servers = e2e::Cli({"s3", "lists3"}, o);
  ASSERT_EQ(servers.status, 0) << servers.err;
  std::string a = "S3\nBucket:  quillmere-archive\nEndpoint:  " + endpoint + "\n";
  std::string b = "S3-ARCHIVE\nBucket:  quillmere-objects\nEndpoint:  " + endpoint + "\n";
  EXPECT_TRUE(servers.out == a + b || servers.out == b + a) << servers.out;

  // A seeded record, stored by the sandbox's robot at its start.
  const json& pic = other.Object("TESTING", "pictures/front.cam.jpg");
  EXPECT_TRUE(e2e::StoreGet(endpoint, "quillmere-archive/" + pic["object_key"].get<std::string>()) ==
              Slurp(pic["robot_file"]));
  std::string src = work_.path() + "/given.bin";
  MakeFile(src, (5 << 20) + 17, 17);
  auto put = e2e::Cli({"s3", "put", "-f", src}, o);
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(RecordField(put.out, "S3_Bucket"), "quillmere-archive");
  EXPECT_EQ(RecordField(put.out, "S3_Endpoint"), endpoint);
  EXPECT_TRUE(e2e::StoreGet(endpoint, "quillmere-archive/" + RecordField(put.out, "S3_Key")) == Slurp(src));
  const std::string id = RecordField(put.out, "MetaID");
  auto get = e2e::Cli({"s3", "get", "-m", id}, o);
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(work_.Read(id + ".tar") == Slurp(src));
}

// Settings of a store that cannot work stop the sandbox before it starts
// anything, with the reason and the usage; a store that refuses the keys
// stops it at its first object; --help names every option and variable.
TEST_F(S3, TheSandboxRefusesAStoreThatCannotWork) {
  const e2e::TestStore& store = e2e::Store();
  const std::string endpoint = sb_.ObjectStore();
  std::string no_cert = work_.Write("no-cert.pem", "not a certificate\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--store-endpoint", endpoint}, 2,
       "an external store needs --store-access-key and --store-secret-key"},
      {{"--store-secret-key", "S"}, 2, "store keys or CA given without --store-endpoint"},
      {{"--store-endpoint=ftp://127.0.0.1:21", "--store-access-key=A", "--store-secret-key=S"}, 2,
       "store endpoint scheme ftp is neither http nor https"},
      {{"--store-endpoint", endpoint, "--store-access-key", "A", "--store-secret-key", "S",
        "--store-ca", no_cert},
       2, "store CA " + no_cert + " holds no PEM certificate"},
      {{"--store-endpoint", endpoint, "--store-access-key", "A", "--store-secret-key", "S",
        "--store-bucket", ""},
       2, "a store bucket is empty"},
      // Keys the store does not know: the first seeded object is refused.
      {{"--store-endpoint", endpoint, "--store-access-key", "UNKNOWNKEY", "--store-secret-key",
        store.secret_key},
       1, "quillmere-sandbox: the object store at " + endpoint + ": CreateMultipartUpload: InvalidAccessKeyId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    e2e::TempDir state;
    std::vector<std::string> args = {"--state", state.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = e2e::Run(QM_SANDBOX_PATH, args, e2e::In(home_));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("usage: quillmere-sandbox"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(state.Exists("ports.json"));
  }

  auto help = e2e::Run(QM_SANDBOX_PATH, {"--help"}, e2e::In(home_));
  EXPECT_EQ(help.status, 0) << help.err;
  for (const char* name : {"ENDPOINT", "ACCESS_KEY", "SECRET_KEY", "BUCKET", "ARCHIVE_BUCKET",
                           "MAP_BUCKET", "CA"}) {
    std::string option = "--store-" + std::string(name);
    for (char& ch : option) ch = ch == '_' ? '-' : static_cast<char>(std::tolower(ch));
    EXPECT_NE(help.out.find(option + " "), std::string::npos) << option;
    std::string variable = "QUILLMERE_SANDBOX_STORE_" + std::string(name);
    EXPECT_TRUE(help.out.find(variable + " ") != std::string::npos ||
                help.out.find(variable + "\n") != std::string::npos)
        << variable;
  }
}

}  // namespace

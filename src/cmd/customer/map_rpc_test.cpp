// customer map import in-process: a row of the in-memory store, the map's
// files in a folder of their own, stored objects and the customer API
// substituted. What is created from the row and in which order, the zone
// retried on connections of their own, and a row the import refuses before
// anything is created.
#include "cmd/customer/map_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/error.h"
#include "cmd/customer/map_store_memory.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::customer {
namespace {

using robotlibs::Uuid;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrictMock;

namespace mtm = manage_task_map;

// Serves as the row's uuid and as the folder name, so it is written in the lower-case hyphenated
// form that Uuid::String gives.
const std::string kMap = "5d7c2a0e-1f3b-4c6d-9e8f-a0b1c2d3e4f5";
const std::string kCustomer = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// One connection's substitutes, owned by the clients handed out.
struct Mocks {
  // These point into stubs that the clients own, so they are valid only while that connection's
  // clients live. Expectations are therefore set in on_connect_, before Import makes a call. Being
  // strict, the mocks fail the test on any call not expected.
  StrictMock<mtm::MockOperateZoneServerStub>* zones;
  StrictMock<mtm::MockOperatePoiServerStub>* pois;
  StrictMock<mtm::MockOperateSegServerStub>* segs;
  StrictMock<mtm::MockOperateEditLayoutServerStub>* layouts;
};

// The answer of a create: the record with the server's id.
template <class Req, class Resp>
auto Created(const std::string& id, std::vector<Req>* seen = nullptr) {
  // Echoes the payload with its id replaced, which lets a test tell the server's id from the one
  // sent. The id is captured by value, but seen is a bare pointer and its vector must outlive the
  // mock.
  return Invoke([id, seen](grpc::ClientContext*, const Req& req, Resp* resp) {
    if (seen) seen->push_back(req);
    *resp->mutable_result() = req.payload();
    *resp->mutable_result()->mutable_id() = robotlibs::ToPbUUID(robotlibs::ParseUuidOrThrow(id));
    return grpc::Status::OK;
  });
}

// Runs Import against a temporary map folder and a store in memory. A test adds a row, sets
// on_connect_ to place expectations by connection number, and afterwards reads stored_ and
// connects_ to see what was done.
class MapImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X's in place.
    char tmpl[] = "/tmp/qm-import-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/" + kMap);
    // The files SyncCloudMap opens, each with some bytes in it so that the size check in
    // store_object holds.
    for (const char* f : {"map.pgm", "map.pbstream", "map.yaml"}) {
      std::ofstream(root_ + "/" + kMap + "/" + f) << "bytes of " << f << "\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The closures capture the fixture, so the transfer must not be used after the test ends.
  MapTransfer With() {
    MapTransfer t;
    t.map_root = root_ + "/";  // as the deployment gives it
    t.store_object = [this](MapFile& f, const char* name) {
      stored_.push_back(name);
      EXPECT_GT(f.size, 0);
      // The key follows from the name, so a test can tell which file ended up in which address
      // field.
      return std::string("key-") + name;
    };
    t.connect = [this] {
      auto zones = std::make_unique<StrictMock<mtm::MockOperateZoneServerStub>>();
      auto pois = std::make_unique<StrictMock<mtm::MockOperatePoiServerStub>>();
      auto segs = std::make_unique<StrictMock<mtm::MockOperateSegServerStub>>();
      auto layouts = std::make_unique<StrictMock<mtm::MockOperateEditLayoutServerStub>>();
      // The addresses are taken before the stubs move into the clients; moving a unique_ptr leaves
      // the object where it is, so they stay valid. The count is raised here, so the first
      // connection is number 0.
      on_connect_(connects_++, Mocks{zones.get(), pois.get(), segs.get(), layouts.get()});
      using namespace cli::customer;
      return ApiClients{
          MapClient(std::make_unique<StrictMock<mtm::MockOperateMapServerStub>>()),
          ZoneClient(std::move(zones)),
          PoiClient(std::move(pois)),
          SegClient(std::move(segs)),
          EditLayoutClient(std::move(layouts)),
          SubTaskClient(std::make_unique<StrictMock<mtm::MockOperateSubTaskServerStub>>())};
    };
    return t;
  }

  // A live row with two zones, one polygon and one edit layout; the counts expected in the first
  // test follow from these.
  WorkMap Row(int id = 1) {
    WorkMap m;
    m.ID = id;
    m.UUID = robotlibs::ParseUuidOrThrow(kMap);
    m.RobotID = "r1";
    m.Name = "Hall";
    m.Building = "B2";
    m.OriginalAddr = "o";
    m.Zones = R"([{"name":"dock","type":"guard"},{"name":"g"}])";
    m.Segmentation = R"({"polygon":[{"name":"s1"}]})";
    m.EditLayouts = R"([{"type":"wall"}])";
    m.Rotation = 1.5;
    return m;
  }

  std::string root_;
  std::vector<std::string> stored_;
  int connects_ = 0;
  // Sets no expectations by default, so a create call on any connection fails the test.
  std::function<void(int, const Mocks&)> on_connect_ = [](int, const Mocks&) {};
  MemoryMapStore store_;
  // Declared before the references below, which bind to its members; members are initialised in
  // order of declaration.
  testing_support::TestIO t_;
  fw::IO& io_ = t_.io;
  std::ostringstream &out_ = t_.out, &err_ = t_.err;
};

// Connection 0 expects just the parts and later ones just the zone, so a part created on the
// zone's connection, or the reverse, fails on the strict mocks.
TEST_F(MapImport, CreatesTheRowsPartsThenItsZoneWithTheStoredFiles) {
  store_.Add(Row());
  std::vector<mtm::CreateZoneDataReq> data;
  std::vector<mtm::CreateZoneInfoReq> info;
  on_connect_ = [&](int n, const Mocks& m) {
    if (n == 0) {
      EXPECT_CALL(*m.pois, CreatePoi(_, _, _))
          .WillOnce(Created<mtm::CreatePoiReq, mtm::CreatePoiResp>(
              "00000000-0000-4000-8000-000000000001"))
          .WillOnce(Created<mtm::CreatePoiReq, mtm::CreatePoiResp>(
              "00000000-0000-4000-8000-000000000002"));
      EXPECT_CALL(*m.segs, CreateSeg(_, _, _))
          .WillOnce(Created<mtm::CreateSegReq, mtm::CreateSegResp>(
              "00000000-0000-4000-8000-000000000003"));
      EXPECT_CALL(*m.layouts, CreateEditLayout(_, _, _))
          .WillOnce(Created<mtm::CreateEditLayoutReq, mtm::CreateEditLayoutResp>(
              "00000000-0000-4000-8000-000000000004"));
    } else {
      // The requests are copied into data and info, since the mocks are gone by the time Import
      // returns.
      EXPECT_CALL(*m.zones, CreateZoneData(_, _, _))
          .WillOnce(Created<mtm::CreateZoneDataReq, mtm::CreateZoneDataResp>(kMap, &data));
      EXPECT_CALL(*m.zones, CreateZoneInfo(_, _, _))
          .WillOnce(Created<mtm::CreateZoneInfoReq, mtm::CreateZoneInfoResp>(kCustomer, &info));
    }
  };
  Import({kMap, kCustomer}, io_, store_, With());
  EXPECT_TRUE(store_.migrated());
  // One connection for the parts and one for the zone, whose first attempt succeeds.
  EXPECT_EQ(connects_, 2);
  EXPECT_EQ(stored_, (std::vector<std::string>{"map.pgm", "map.pbstream", "map.yaml"}));
  ASSERT_EQ(data.size(), 1u);
  ASSERT_EQ(info.size(), 1u);
  const mtm::ZoneData& d = data[0].payload();
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&d.id()).String(), kMap);
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&d.customerid()).String(), kCustomer);
  ASSERT_EQ(d.poiids().uuids_size(), 2);
  // The second entry is the id the second CreatePoi answered with, which shows that server ids are
  // kept, and in the order of the row.
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&d.poiids().uuids(1)).String(),
            "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(d.segids().uuids_size(), 1);
  EXPECT_EQ(d.editlayoutids().uuids_size(), 1);
  const mtm::ZoneInfo& i = info[0].payload();
  // The info must name the same zone as the data. Both ids are protobuf messages, so their
  // serialized bytes are compared.
  EXPECT_EQ(i.id().SerializeAsString(), d.zonenativeid().SerializeAsString());
  EXPECT_EQ(i.name(), "Hall");
  EXPECT_EQ(i.building(), "B2");
  // The row said "o"; the key of the stored file has replaced it.
  EXPECT_EQ(i.originaladdr(), "key-map.pgm");
  EXPECT_EQ(i.inuseaddr(), "key-map.pgm");
  EXPECT_EQ(i.pbstreamaddr(), "key-map.pbstream");
  EXPECT_EQ(i.mapyamladdr(), "key-map.yaml");
  EXPECT_FLOAT_EQ(i.rotation(), 1.5f);
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&i.customerid()).String(), kCustomer);
}

// Five attempts, each on a connection of its own and with a zone id of its
// own; the import still ends normally.
TEST_F(MapImport, RetriesTheZoneFiveTimesOnFreshConnections) {
  WorkMap row = Row();
  // Without parts, connection 0 must see no calls and the test is about the zone alone.
  row.Zones = row.EditLayouts = "[]";
  row.Segmentation = "{}";
  store_.Add(row);
  std::vector<mtm::CreateZoneDataReq> data;
  on_connect_ = [&](int n, const Mocks& m) {
    if (n == 0) return;
    // The data is accepted and the info refused, so each attempt gets as far as it can before
    // failing and leaves one captured request.
    EXPECT_CALL(*m.zones, CreateZoneData(_, _, _))
        .WillOnce(Created<mtm::CreateZoneDataReq, mtm::CreateZoneDataResp>(kMap, &data));
    EXPECT_CALL(*m.zones, CreateZoneInfo(_, _, _))
        .WillOnce(Return(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down")));
  };
  Import({kMap, kCustomer}, io_, store_, With());
  // One connection for the parts and five for the attempts.
  EXPECT_EQ(connects_, 6);
  ASSERT_EQ(data.size(), 5u);
  std::set<std::string> natives;
  // A set drops duplicates, so five entries left from five requests means that no zone id was used
  // twice.
  for (const auto& d : data) natives.insert(d.payload().zonenativeid().SerializeAsString());
  EXPECT_EQ(natives.size(), 5u);
}

// Nothing is created, nor any file stored, for a row the import cannot take.
TEST_F(MapImport, RefusesWhatItCannotTakeBeforeCreatingAnything) {
  WorkMap gone = Row(1);
  gone.Deleted = 1;
  store_.Add(gone);
  WorkMap huge = Row(7);
  // The blanks and two brackets make kMaxJsonColumn + 1 bytes, 4194305, one more than is read.
  huge.Zones = "[" + std::string(kMaxJsonColumn - 1, ' ') + "]";
  // Its id 9 loses to the 7 of huge when both are stored, so that case must report the zones
  // column. Alone in the store, it is read and its name, one byte over the bound, is reported.
  WorkMap long_name = Row(9);  // a later row with the same uuid is never read
  long_name.Name = std::string(kMaxTextColumn + 1, 'n');
  struct Case {
    std::vector<WorkMap> rows;
    std::string map, error;
  };
  // A deleted row gives the same error as an empty store. The short id has 8 characters and fails
  // to parse before any row is looked for.
  const Case cases[] = {
      {{}, kMap, "no map with uuid " + kMap + " in the robot-local map store"},
      {{gone}, kMap, "no map with uuid " + kMap + " in the robot-local map store"},
      {{long_name, huge},
       kMap,
       "work_map column zones holds 4194305 bytes, more than the 4194304 the import reads"},
      {{long_name},
       kMap,
       "work_map column name holds 65537 bytes, more than the 65536 the import reads"},
      {{}, "5d7c2a0e", "invalid UUID length: 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case gets a store of its own, while the counters belong to the fixture and have to be
    // reset by hand.
    MemoryMapStore store;
    for (const auto& r : c.rows) store.Add(r);
    connects_ = 0;
    stored_.clear();
    try {
      Import({c.map, kCustomer}, io_, store, With());
      ADD_FAILURE() << "imported";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.error);
    }
    EXPECT_TRUE(stored_.empty());
    // Import connects before it reads the row, so one connection is allowed; a second would mean
    // that it had gone on to the zone.
    EXPECT_LE(connects_, 1);  // connected, nothing called (strict substitutes)
  }
}

// The uuid is taken in any form the parser takes, and of the live rows the
// one with the lowest id is read.
TEST(MemoryMapStore, FindsTheFirstLiveRowByAnyFormOfItsUuid) {
  MemoryMapStore store;
  // The deleted row has the lowest id, 1, and must be passed over. Of the live ones 3 must win
  // over 5 although it is added later, so the order of adding cannot decide.
  WorkMap later, first, deleted;
  later.ID = 5;
  first.ID = 3;
  deleted.ID = 1;
  deleted.Deleted = 1;
  for (WorkMap* m : {&later, &first, &deleted}) m->UUID = robotlibs::ParseUuidOrThrow(kMap);
  store.Add(later);
  store.Add(first);
  store.Add(deleted);
  store.Setup(false);
  std::string upper = kMap;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The plain form, the urn form, and braces around upper case must lead to the same row.
  for (const std::string& text : {kMap, "urn:uuid:" + kMap, "{" + upper + "}"}) {
    auto row = store.GetMapById(text);
    ASSERT_TRUE(row) << text;
    EXPECT_EQ(row->ID, 3) << text;
  }
  // A well-formed uuid that matches no row gives an empty result, not an error; Import turns that
  // into its own message.
  EXPECT_FALSE(store.GetMapById("00000000-0000-4000-8000-000000000001"));
}

}  // namespace
}  // namespace cmd::customer

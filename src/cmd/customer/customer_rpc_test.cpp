// The map and zone handlers against a substituted customer API: the versions
// an update writes, what a delete stamps, what a copy of everything creates
// where, the segment sets given to zones, and answers whose ids do not
// convert, without a process or a connection.
#include "cmd/customer/customer_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::customer {
namespace {

using robotlibs::ToPbUUID;
using robotlibs::Uuid;
using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

namespace mtm = manage_task_map;

// Builds a readable fixed id: n, padded with zeros, fills the last twelve digits, so Id(11) is
// 00000000-0000-4000-8000-000000000011. The 36 characters and their terminator fit in the 40
// bytes. Keep n non-negative, since a minus sign would take the place of a digit and the text
// would no longer parse.
Uuid Id(int n) {
  char text[40];
  snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return robotlibs::ParseUuidOrThrow(text);
}
// Ids from messages are compared as text, so a mismatch prints legibly. An id that does not
// convert throws, which fails the test that asked.
std::string Text(const utils::UUID& id) { return robotlibs::ToUUIDOrThrow(&id).String(); }

// One endpoint's clients over strict substitutes, the substitutes kept.
struct Endpoint {
  // These pointers only observe: each substitute is handed to its client as a unique_ptr. They are
  // declared above api because its initializer sets them through Make; one moved below it and
  // given a default value would be reset after Make had filled it in.
  StrictMock<mtm::MockOperateMapServerStub>* maps;
  StrictMock<mtm::MockOperateZoneServerStub>* zones;
  StrictMock<mtm::MockOperatePoiServerStub>* pois;
  StrictMock<mtm::MockOperateSegServerStub>* segs;
  StrictMock<mtm::MockOperateEditLayoutServerStub>* layouts;
  StrictMock<mtm::MockOperateSubTaskServerStub>* tasks;
  ApiClients api;

  // Deduces the substitute's type, strict wrapper included, from the pointer it is to fill, so the
  // constructor names no types.
  template <class Mock>
  static std::unique_ptr<Mock> Make(Mock*& keep) {
    auto m = std::make_unique<Mock>();
    // The address has to be taken here, as the caller gives the unique_ptr away at once and
    // expectations can then be set only through keep.
    keep = m.get();
    return m;
  }
  Endpoint()
      : api{cli::customer::MapClient(Make(maps)),
            cli::customer::ZoneClient(Make(zones)),
            cli::customer::PoiClient(Make(pois)),
            cli::customer::SegClient(Make(segs)),
            cli::customer::EditLayoutClient(Make(layouts)),
            cli::customer::SubTaskClient(Make(tasks))} {}
};

// A new fixture is made for each test, so the captured output starts empty, but it is not cleared
// between passes of a loop inside one test.
class CustomerHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handlers read the time through io, so a fixed clock lets the tests compare deletion stamps
    // exactly. The lambda holds this, which outlives the test body.
    io_.clock = [this] { return now_; };
  }
  // A whole number of seconds, so the seconds field of a stamp can be checked alone against the
  // same number.
  const std::chrono::system_clock::time_point now_{std::chrono::seconds(1714979289)};
  // Declared before io_ and out_, which are references into it.
  testing_support::TestIO t_;
  fw::IO& io_ = t_.io;
  std::ostringstream& out_ = t_.out;
};

// Map(1, 9) has id Id(1), the name "floor 1" and customer Id(9); the tests use the name and
// customer to see what a new version carries over.
mtm::MapData Map(int id, int customer) {
  mtm::MapData m;
  *m.mutable_id() = ToPbUUID(Id(id));
  m.set_name("floor " + std::to_string(id));
  *m.mutable_customerid() = ToPbUUID(Id(customer));
  return m;
}

// Relation ids count up from 101, apart from the zone ids: Relations({11, 12}) relates Id(101) to
// zone Id(11) and Id(102) to zone Id(12). A handler that took a relation's id for its zone's would
// therefore write an id the tests do not expect.
mtm::ListMapZoneRelationResp Relations(std::initializer_list<int> zones) {
  mtm::ListMapZoneRelationResp r;
  int n = 100;
  for (int z : zones) {
    auto* rel = r.add_results();
    *rel->mutable_id() = ToPbUUID(Id(++n));
    *rel->mutable_zone_id() = ToPbUUID(Id(z));
  }
  return r;
}

// The new version is a copy under a new id; the old one points at it. Given
// zones replace the old relations (stamped deleted, by field mask); without
// them the old zones are related to the new version.
TEST_F(CustomerHandlers, UpdateWritesANewVersionOfTheMap) {
  for (bool new_zones : {true, false}) {
    SCOPED_TRACE(new_zones);
    // Made anew in each pass, so the expected call counts are verified when the pass ends and do
    // not add up over both.
    Endpoint e;
    std::vector<mtm::CreateMapReq> created;
    std::vector<mtm::UpdateMapReq> updated;
    std::vector<mtm::CreateMapZoneRelationReq> related;
    std::vector<mtm::UpdateMapZoneRelationReq> dropped;
    // Argument 2, counted from zero, is the response that the call fills in. The lambda is called
    // on the spot, to build that response inside the expression.
    EXPECT_CALL(*e.maps, ReadMapById(_, _, _))
        .WillOnce(DoAll(SetArgPointee<2>([] {
                          mtm::ReadMapByIdResp r;
                          *r.mutable_result() = Map(1, 9);
                          return r;
                        }()),
                        Return(grpc::Status::OK)));
    // Requests are collected rather than saved singly, so that their number can be asserted before
    // the first is read.
    EXPECT_CALL(*e.maps, CreateMap(_, _, _))
        .WillOnce(DoAll(Invoke([&](auto, const auto& req, auto) { created.push_back(req); }),
                        Return(grpc::Status::OK)));
    EXPECT_CALL(*e.maps, ListMapZoneRelation(_, _, _))
        .WillOnce(DoAll(SetArgPointee<2>(Relations({11, 12})), Return(grpc::Status::OK)));
    EXPECT_CALL(*e.maps, UpdateMap(_, _, _))
        .WillOnce(DoAll(Invoke([&](auto, const auto& req, auto) { updated.push_back(req); }),
                        Return(grpc::Status::OK)));
    // One relation for the single zone given, or two for the old zones 11 and 12.
    EXPECT_CALL(*e.maps, CreateMapZoneRelation(_, _, _))
        .Times(new_zones ? 1 : 2)
        .WillRepeatedly(DoAll(Invoke([&](auto, const auto& req, auto) { related.push_back(req); }),
                              Return(grpc::Status::OK)));
    // Without new zones no expectation is set, so the strict substitute fails the pass if an old
    // relation is touched.
    if (new_zones) {
      EXPECT_CALL(*e.maps, UpdateMapZoneRelation(_, _, _))
          .Times(2)
          .WillRepeatedly(
              DoAll(Invoke([&](auto, const auto& req, auto) { dropped.push_back(req); }),
                    Return(grpc::Status::OK)));
    }
    // Each pass changes one thing only, which shows that the other is carried over: the name stays
    // "floor 1" when zones are given, and zones 11 and 12 stay when the name changes.
    UpdateOptions o;
    o.map_id = Id(1);
    if (new_zones) {
      o.zone_ids = {Id(21)};
    } else {
      o.map_name = "renamed";
    }
    UpdateMap(o, io_, e.api);

    ASSERT_EQ(created.size(), 1u);
    const mtm::MapData& next = created[0].payload();
    EXPECT_NE(Text(next.id()), Id(1).String());
    EXPECT_EQ(next.name(), new_zones ? "floor 1" : "renamed");
    EXPECT_EQ(Text(next.customerid()), Id(9).String());
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(Text(updated[0].payload().id()), Id(1).String());
    // This link is what ties the versions together: the old map's next version must be the very id
    // under which the copy was created.
    EXPECT_EQ(Text(updated[0].payload().nextversion()), Text(next.id()));
    std::vector<std::string> zones;
    for (const auto& r : related) {
      EXPECT_EQ(Text(r.payload().map_id()), Text(next.id()));
      zones.push_back(Text(r.payload().zone_id()));
    }
    const std::vector<std::string> want_zones =
        new_zones ? std::vector<std::string>{Id(21).String()}
                  : std::vector<std::string>{Id(11).String(), Id(12).String()};
    // Comparing the vectors checks the order as well: the old zones are related again as they were
    // listed, 11 before 12.
    EXPECT_EQ(zones, want_zones);
    // Empty in the pass without new zones; in the other, the expectation above already requires
    // two requests.
    for (const auto& d : dropped) {
      EXPECT_EQ(d.payload().deletedat().seconds(), 1714979289);
      // Asserted before paths(0) is read, which needs an entry to be there. A single path means
      // that the update names no other field.
      ASSERT_EQ(d.gerogeri_gegege().paths_size(), 1);
      EXPECT_EQ(d.gerogeri_gegege().paths(0), "deleted_at");
    }
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(CustomerHandlers, UpdateWithNothingToChangeCallsNothing) {
  Endpoint e;  // strict: any call fails the test
  UpdateOptions o;
  // Only the flag is set, so it alone has to stop the handler before its first read of the map.
  o.nothing_to_do = true;
  UpdateMap(o, io_, e.api);
}

TEST_F(CustomerHandlers, CopyOfEverythingCreatesThePartsOnTheTargetFirst) {
  // The source zone has a point of interest but no segments or layout. Neither endpoint expects
  // calls for those two, so a handler that asked for them anyway would fail.
  Endpoint src, dst;
  mtm::ZoneData d;
  *d.mutable_id() = ToPbUUID(Id(1));
  *d.mutable_zonenativeid() = ToPbUUID(Id(2));
  *d.mutable_poiids()->add_uuids() = ToPbUUID(Id(3));
  mtm::ReadZoneDataByIdResp data_resp;
  *data_resp.mutable_result() = d;
  EXPECT_CALL(*src.zones, ReadZoneDataById(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(data_resp), Return(grpc::Status::OK)));
  // Info and verification are answered with success and an empty response; the target must still
  // get both.
  EXPECT_CALL(*src.zones, ReadZoneInfoById(_, _, _)).WillOnce(Return(grpc::Status::OK));
  EXPECT_CALL(*src.zones, ReadZoneVerificationById(_, _, _)).WillOnce(Return(grpc::Status::OK));
  mtm::ListPoiResp pois;
  pois.add_results()->set_name("dock");
  EXPECT_CALL(*src.pois, ListPoi(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(pois), Return(grpc::Status::OK)));
  mtm::CreatePoiReq poi;
  mtm::CreateZoneInfoReq info;
  mtm::CreateZoneDataReq data;
  {
    ::testing::InSequence in_order;
    // Expectations made in this scope must be met in the order written: point of interest, info,
    // data, verification. The source's reads stand outside it, so their order among themselves is
    // free.
    EXPECT_CALL(*dst.pois, CreatePoi(_, _, _))
        .WillOnce(DoAll(SaveArg<1>(&poi), Return(grpc::Status::OK)));
    EXPECT_CALL(*dst.zones, CreateZoneInfo(_, _, _))
        .WillOnce(DoAll(SaveArg<1>(&info), Return(grpc::Status::OK)));
    EXPECT_CALL(*dst.zones, CreateZoneData(_, _, _))
        .WillOnce(DoAll(SaveArg<1>(&data), Return(grpc::Status::OK)));
    EXPECT_CALL(*dst.zones, CreateZoneVerification(_, _, _)).WillOnce(Return(grpc::Status::OK));
  }
  CopyAllOptions o;
  o.source_zone_id = Id(1);
  o.customer_id = Id(7);
  CopyAllData(o, io_, src.api, dst.api);
  EXPECT_EQ(poi.payload().name(), "dock");
  EXPECT_EQ(Text(info.payload().customerid()), Id(7).String());
  EXPECT_EQ(Text(data.payload().customerid()), Id(7).String());
  // The zone keeps its source id on the target; just the customer is replaced, here by Id(7).
  EXPECT_EQ(Text(data.payload().id()), Id(1).String());
  EXPECT_EQ(out_.str(),
            "get source data\nno seg data\nno edit layout data\ncreate target data\nsuccess\n");
}

// A zone with segments but no segment set gets one holding them all, and
// its current sub tasks without a set (absent or nil) are moved into it.
TEST_F(CustomerHandlers, ZonesWithoutASegmentSetGetOne) {
  Endpoint e;
  // Of the three zones only the first qualifies: the second already has a set, and the third has
  // no segments to put in one.
  mtm::ListZoneDataResp zones;
  auto* needs = zones.add_results();
  *needs->mutable_id() = ToPbUUID(Id(1));
  *needs->mutable_segids()->add_uuids() = ToPbUUID(Id(5));
  auto* has = zones.add_results();
  *has->mutable_id() = ToPbUUID(Id(2));
  *has->mutable_segids()->add_uuids() = ToPbUUID(Id(6));
  has->mutable_segsets()->add_segsets()->set_name("own");
  *zones.add_results()->mutable_id() = ToPbUUID(Id(3));  // no segments
  mtm::ListZoneDataReq listed;
  EXPECT_CALL(*e.zones, ListZoneData(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&listed), SetArgPointee<2>(zones), Return(grpc::Status::OK)));
  mtm::UpdateZoneDataReq given;
  EXPECT_CALL(*e.zones, UpdateZoneData(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&given), Return(grpc::Status::OK)));
  // One sub task for each state of the set id: absent, nil, a real id, and present but empty. The
  // first two are to be moved.
  mtm::ListSubTaskResp tasks;
  tasks.add_results();  // no set
  *tasks.add_results()->mutable_segsetid() = ToPbUUID(Uuid::Nil());
  *tasks.add_results()->mutable_segsetid() = ToPbUUID(Id(8));
  tasks.add_results()->mutable_segsetid();  // present but empty: not the nil id
  EXPECT_CALL(*e.tasks, ListSubTask(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(tasks), Return(grpc::Status::OK)));
  std::vector<mtm::SubTask> moved;
  // All four sub tasks are written back, even those whose set does not change, so the checks below
  // look at what each one holds.
  EXPECT_CALL(*e.tasks, UpdateSubTask(_, _, _))
      .Times(4)
      .WillRepeatedly(
          DoAll(Invoke([&](auto, const auto& req, auto) { moved.push_back(req.payload()); }),
                Return(grpc::Status::OK)));
  ImportZoneSegSet({}, io_, e.api);
  EXPECT_EQ(Text(listed.filter().nextversion()), Uuid::Nil().String());
  EXPECT_EQ(out_.str(), "zone id is " + Id(1).String() + "\n");
  ASSERT_EQ(given.payload().segsets().segsets_size(), 1);
  const mtm::SegSet& set = given.payload().segsets().segsets(0);
  EXPECT_EQ(set.name(), "分区1");
  ASSERT_EQ(set.segids().uuids_size(), 1);
  EXPECT_EQ(Text(set.segids().uuids(0)), Id(5).String());
  ASSERT_EQ(moved.size(), 4u);
  // The handler makes up the set's id, so it is known only from the request. It is compared as
  // bytes because the last sub task's id is empty and need not convert.
  const std::string set_id = set.id().SerializeAsString();
  EXPECT_EQ(moved[0].segsetid().SerializeAsString(), set_id);
  EXPECT_EQ(moved[1].segsetid().SerializeAsString(), set_id);
  EXPECT_EQ(Text(moved[2].segsetid()), Id(8).String());
  EXPECT_NE(moved[3].segsetid().SerializeAsString(), set_id);
}

// An id that does not convert fails the command rather than print
// something that is not an id; nothing of the table is printed.
TEST_F(CustomerHandlers, AnswersWithUnconvertibleIdsFailTheListing) {
  Endpoint e;
  mtm::ListMapResp resp;
  *resp.add_results() = Map(1, 9);
  resp.add_results()->set_name("no id");
  EXPECT_CALL(*e.maps, ListMap(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  EXPECT_THROW(ListMaps({20}, io_, e.api), base::Error);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(CustomerHandlers, DeleteStampsRelationsAndEndsTheMapsVersions) {
  Endpoint e;
  EXPECT_CALL(*e.maps, ListMapZoneRelation(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(Relations({11})), Return(grpc::Status::OK)));
  mtm::UpdateMapZoneRelationReq stamped;
  EXPECT_CALL(*e.maps, UpdateMapZoneRelation(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&stamped), Return(grpc::Status::OK)));
  mtm::ReadMapByIdResp read;
  *read.mutable_result() = Map(1, 9);
  EXPECT_CALL(*e.maps, ReadMapById(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(read), Return(grpc::Status::OK)));
  mtm::UpdateMapReq ended;
  EXPECT_CALL(*e.maps, UpdateMap(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&ended), Return(grpc::Status::OK)));
  // The outer braces are the options, the inner ones their list of map ids.
  DeleteMaps({{Id(1)}}, io_, e.api);
  EXPECT_EQ(stamped.payload().deletedat().seconds(), 1714979289);
  // Unlike an update that replaces zones, a delete sends its stamp without naming any path.
  EXPECT_EQ(stamped.gerogeri_gegege().paths_size(), 0);
  // The map is not removed but written back with the highest id as its next version, which points
  // at no real successor.
  EXPECT_EQ(Text(ended.payload().nextversion()), Uuid::Max().String());
  EXPECT_THAT(out_.str(), ::testing::IsEmpty());
}

// The substitutes mock only the methods some test expects; a call of any
// other still fails the test it is made in, as a strict mock's would. (No
// client reads points of interest by id, so no test expects it.)
TEST(StrictStubs, AMethodNoTestExpectsFailsTheTestItIsCalledIn) {
  StrictMock<mtm::MockOperatePoiServerStub> pois;
  grpc::ClientContext ctx;
  mtm::ReadPoiByIdReq req;
  mtm::ReadPoiByIdResp resp;
  // Declared outside the macro so that the returned status can be checked after it.
  grpc::Status status;
  // The macro catches the expected failure, so this test passes only if the call reports exactly
  // one, with this text.
  EXPECT_NONFATAL_FAILURE(status = pois.ReadPoiById(&ctx, req, &resp),
                          "unexpected call of ReadPoiById");
  // The call also returns an error, so a handler cannot take the untouched response for an answer.
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

}  // namespace
}  // namespace cmd::customer

// Wire layout of the generated messages checked against encodings written by
// hand from field numbers and wire types, so a wrong number or type in a
// .proto file shows up here and not as a silent mismatch with a server.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "collection_op/collection_op.pb.h"
#include "config_manage/config_manage.pb.h"
#include "manage_task_map/manage_task_map.pb.h"
#include "meta_backend/meta_backend.pb.h"
#include "ota_server/ota_server.pb.h"
#include "robot_api_server/robot_api_server.pb.h"
#include "robot_ota_server/robot_ota_server.pb.h"
#include "robot_pty/robot_pty.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"
#include "robot_upload_data/robot_upload_data.pb.h"
#include "rosproxy/rosproxy.pb.h"
#include "utils/utils.pb.h"

namespace {

using google::protobuf::Message;

// Hex text with optional spaces to bytes.
std::string Bytes(std::string_view hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  EXPECT_EQ(digits.size() % 2, 0u) << hex;
  std::string out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A UUID message whose 16 bytes are all `fill`, and its encoding
// (field 1, length 16).
utils::UUID Id(unsigned char fill) {
  utils::UUID m;
  m.set_uuid(std::string(16, static_cast<char>(fill)));
  return m;
}
std::string IdHex(unsigned char fill) {
  std::string out = "0a10";
  for (int i = 0; i < 16; ++i) out += Hex(std::string(1, static_cast<char>(fill)));
  return out;
}

struct WireCase {
  const char* name;
  std::function<std::unique_ptr<Message>()> build;
  std::string hex;
};

template <class M>
std::function<std::unique_ptr<Message>()> Make(std::function<void(M&)> fill) {
  return [fill] {
    auto m = std::make_unique<M>();
    fill(*m);
    return m;
  };
}

void CheckCases(const std::vector<WireCase>& cases) {
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = c.build();
    std::string want = Bytes(c.hex);
    EXPECT_EQ(Hex(m->SerializeAsString()), Hex(want));
    // And the other way: the hand encoding parses into the same message.
    auto parsed = std::unique_ptr<Message>(m->New());
    ASSERT_TRUE(parsed->ParseFromString(want));
    EXPECT_EQ(parsed->DebugString(), m->DebugString());
  }
}

TEST(WireFormat, CommonTypes) {
  CheckCases({
      {"PeerAddress v6 with zone", Make<utils::PeerAddress>([](auto& m) {
         auto* v6 = m.mutable_address()->mutable_v6();
         v6->set_ip(Bytes("fe80 0000 0000 0000 0000 0000 0000 0001"));
         v6->set_zone("eth0");
         m.set_port(8080);
       }),
       // address(1){ v6(2){ ip(1) 16 bytes, zone(2) "eth0" } }, port(2) varint 8080
       "0a1a 1218 0a10 fe800000000000000000000000000001 1204 65746830 10 903f"},
      {"PeerAddress v4", Make<utils::PeerAddress>([](auto& m) {
         m.mutable_address()->mutable_v4()->set_ip(Bytes("01020304"));
         m.set_port(80);
       }),
       "0a08 0a06 0a04 01020304 1050"},
      {"UUIDs", Make<utils::UUIDs>([](auto& m) {
         *m.add_uuids() = Id(0x01);
         *m.add_uuids() = Id(0x02);
       }),
       "0a12" + IdHex(0x01) + "0a12" + IdHex(0x02)},
      {"ServiceVersion", Make<utils::ServiceVersion>([](auto& m) { m.set_version("1.2"); }),
       "0a03 312e32"},
      {"Pagination", Make<collection_op::Pagination>([](auto& m) {
         m.set_page_token("t");
         m.set_offset(20);
         m.set_limit(20);
       }),
       "0a0174 1014 1814"},
      {"PageInfo", Make<collection_op::PageInfo>([](auto& m) {
         m.set_page_token("t");
         m.set_size(3);
         m.set_offset(40);
       }),
       "0a0174 1003 1828"},
      {"Sorting", Make<collection_op::Sorting>([](auto& m) {
         auto* c = m.add_criterias();
         c->set_tag("t");
         c->set_order(collection_op::SortCriteria::DESC);
       }),
       "0a05 0a0174 1001"},
      {"FieldSelection map", Make<collection_op::FieldSelection>([](auto& m) {
         collection_op::Field f;
         f.set_name("a");
         (*f.mutable_subs())["b"].set_name("b");
         (*m.mutable_fields())["a"] = f;
       }),
       // entry{ key(1) "a", value(2) Field{ name(1) "a", subs(2) entry{ "b", {name "b"} } } };
       // map entries always carry both key and value
       "0a12 0a0161 120d 0a0161 1208 0a0162 1203 0a0162"},
  });
}

TEST(WireFormat, RobotServices) {
  CheckCases({
      {"PtyMsg attach", Make<robot_pty::PtyMsg>([](auto& m) {
         m.set_type(robot_pty::PtyMsg::ATTACH);
         *m.mutable_sessionid() = Id(0xab);
       }),
       "0801 1a12" + IdHex(0xab)},
      {"PtyMsg data", Make<robot_pty::PtyMsg>([](auto& m) {
         m.set_type(robot_pty::PtyMsg::DATA);
         m.set_data("hi");
       }),
       "0805 2202 6869"},
      {"PtyMsg winch", Make<robot_pty::PtyMsg>([](auto& m) {
         m.set_type(robot_pty::PtyMsg::WINCH);
         m.mutable_win()->set_rows(24);
         m.mutable_win()->set_cols(80);
       }),
       "0806 2a04 0818 1050"},
      // A oneof member is sent even at its zero value; type ERROR (0) is not.
      {"PtyMsg error zero",
       Make<robot_pty::PtyMsg>([](auto& m) { m.set_error(robot_pty::SUCCESS); }), "1000"},
      {"PtyMsg empty data", Make<robot_pty::PtyMsg>([](auto& m) {
         m.set_type(robot_pty::PtyMsg::DATA);
         m.set_data("");
       }),
       "0805 2200"},
      {"PtyMsg last oneof member wins", Make<robot_pty::PtyMsg>([](auto& m) {
         m.mutable_win()->set_rows(1);
         m.set_data("x");
       }),
       "2201 78"},
      {"CreateSessionsRequest", Make<robot_pty::CreateSessionsRequest>([](auto& m) {
         (*m.mutable_envs())["TERM"] = "xterm";
         m.mutable_win()->set_rows(24);
         m.mutable_win()->set_cols(80);
       }),
       // envs(1) entry{ key(1) "TERM", value(2) "xterm" }, win(2)
       "0a0d 0a04 5445524d 1205 787465726d 1204 0818 1050"},
      {"CreateSessionsResponse", Make<robot_pty::CreateSessionsResponse>([](auto& m) {
         m.set_result(robot_pty::FAIL);
         *m.mutable_sessionid() = Id(0x01);
       }),
       "0801 1212" + IdHex(0x01)},
      {"ListSessionsResponse", Make<robot_pty::ListSessionsResponse>([](auto& m) {
         m.add_activesessions()->mutable_create_time()->set_seconds(1);
       }),
       "0a04 1202 0801"},
      {"CloseSessionRequest",
       Make<robot_pty::CloseSessionRequest>([](auto& m) { *m.mutable_sessionid() = Id(0x02); }),
       "0a12" + IdHex(0x02)},
      {"Tunnel", Make<robot_tunnel::Tunnel>([](auto& m) {
         *m.mutable_id() = Id(0xff);
         m.mutable_peer()->mutable_address()->mutable_v4()->set_ip(Bytes("01020304"));
         m.mutable_peer()->set_port(80);
         m.add_services()->set_name("s");
         m.mutable_createat()->set_seconds(1);
         m.mutable_createat()->set_nanos(2);
         m.mutable_lastsend()->set_seconds(3);
         m.mutable_lastrecv()->set_seconds(4);
       }),
       // Written in field-number order: peer 1 ... lastRecv 5, then id 6.
       "0a0c 0a08 0a06 0a04 01020304 1050 1203 0a0173 1a04 0801 1002 2202 0803 2a02 0804 "
       "3212" +
           IdHex(0xff)},
      {"StreamDesc", Make<robot_tunnel::StreamDesc>([](auto& m) {
         m.set_name("n");
         m.set_serverstreams(true);
         m.set_clientstreams(true);
         m.set_input("i");
         m.set_output("o");
       }),
       "0a016e 1001 1801 220169 2a016f"},
      {"Robot", Make<robot_tunnel::Robot>([](auto& m) {
         *m.mutable_id() = Id(0x03);
         m.add_services()->set_version("v");
         m.add_tunnels()->mutable_lastrecv();
       }),
       "0a12" + IdHex(0x03) + "1203 120176 1a02 2a00"},
      {"MapPGM packed origin", Make<rosproxy::MapPGM>([](auto& m) {
         m.set_map("P");
         m.set_resolution(0.05f);
         m.add_origin(1.5);
         m.add_origin(-2);
       }),
       "0a0150 15cdcc4c3d 1a10 000000000000f83f 00000000000000c0"},
      {"CurMapResp", Make<rosproxy::CurMapResp>([](auto& m) {
         m.mutable_mapinfo()->set_map_id(7);
         m.mutable_mapinfo()->set_map_id_str("m");
       }),
       "1205 0807 12016d"},
      {"CurTaskOpResp", Make<rosproxy::CurTaskOpResp>([](auto& m) {
         m.mutable_taskdesc()->set_cron_id(-1);
         m.mutable_taskdesc()->set_task_type(task_center::TaskTypeClean);
         m.mutable_taskidinfo()->set_map_id(3);
         m.mutable_taskidinfo()->set_map_id_str("x");
       }),
       // int32 -1 is a ten-byte varint.
       "0a0d 2001 28ffffffffffffffffff01 1205 1003 1a0178"},
      {"GetLiftConfigResp", Make<rosproxy::GetLiftConfigResp>([](auto& m) {
         m.set_id(lift_system::WANGLONG);
         m.mutable_config()->set_wl_app_secret("s");
         m.mutable_config()->set_wl_appcode("c");
       }),
       "0801 1206 1a0173 320163"},
      {"RobotInfo", Make<robot_api_server::RobotInfo>([](auto& m) {
         m.set_robotid("r");
         m.set_name("n");
         *m.mutable_curzoneid() = Id(0x05);
         m.set_updatecurzone(1);
       }),
       "0a0172 12016e 2a12" + IdHex(0x05) + "3001"},
      {"RobotInitReq", Make<robot_api_server::RobotInitReq>([](auto& m) {
         m.set_robotid("r");
         m.set_hostname("h");
         *m.mutable_customerid() = Id(0x00);
       }),
       "0a0172 120168 1a12" + IdHex(0x00)},
      {"UploadFileRequest", Make<robot_upload_data::UploadFileRequest>([](auto& m) {
         m.set_metapath("/p");
         *m.mutable_metaid() = Id(0x04);
         m.mutable_s3token()->set_ak("a");
         m.mutable_s3token()->set_bucket("b");
         m.set_objkey("k");
       }),
       "0a022f70 1212" + IdHex(0x04) + "1a06 0a0161 220162 22016b"},
  });
}

TEST(WireFormat, CloudServices) {
  CheckCases({
      {"Metadata", Make<meta_backend::Metadata>([](auto& m) {
         m.set_description("d");
         *m.mutable_robotid() = Id(0x11);
         *m.mutable_metaid() = Id(0x22);
         m.mutable_collecttime()->set_seconds(1714979289);
         m.mutable_collecttime()->set_nanos(500000000);
         m.set_etag("e");
         m.set_contentlength(-1);
         m.set_type(meta_backend::Metadata::PICTURE);
         m.set_state(meta_backend::READY);
         m.set_s3endpoint("h");
         m.set_s3objkey("k");
         m.set_s3bucket("b");
         m.set_expandfields("{}");
         m.set_metapath("/p");
       }),
       "0a0164 1212" + IdHex(0x11) + "1a12" + IdHex(0x22) +
           "220c 08d983e2b106 1080cab5ee01 2a0165 30ffffffffffffffffff01 3801 4002 4a0168 52016b "
           "5a0162 62027b7d 6a022f70"},
      {"ListObjRequest", Make<meta_backend::ListObjRequest>([](auto& m) {
         *m.mutable_robotid() = Id(0x00);
         m.set_limitnum(20);
         m.set_sincetime(24);
       }),
       "0a12" + IdHex(0x00) + "2814 3018"},
      {"ListS3ServersResponse", Make<meta_backend::ListS3ServersResponse>([](auto& m) {
         (*m.mutable_s3servers())["S3"].set_endpoint("e");
       }),
       "0a09 0a025333 1203 1a0165"},
      {"UpdateStateRequest", Make<meta_backend::UpdateStateRequest>([](auto& m) {
         *m.mutable_metaid() = Id(0x01);
         m.set_state(meta_backend::DELETED);
       }),
       "0a12" + IdHex(0x01) + "1003"},
      {"PrepareUploadResponse", Make<meta_backend::PrepareUploadResponse>([](auto& m) {
         m.mutable_s3token()->set_sk("s");
         m.set_objkey("o");
       }),
       "0a03 120173 12016f"},
      {"UpgradeHistory", Make<ota_server::UpgradeHistory>([](auto& m) {
         m.set_upgrade_uuid("u");
         m.set_robot_uuid("r");
         m.set_upgrade_time(1700000000);
         auto* mod = m.add_modules_to_upgrade();
         mod->set_name("m");
         auto* p = mod->add_packages();
         p->set_name("p");
         p->set_version("1");
         mod->set_type(ota_server::Orin);
         m.add_modules_upgrade_failed()->set_name("n");
         m.set_fail_message("x");
       }),
       "0a0175 120172 1880e2cfaa06 220d 0a016d 1206 0a0170 120131 1803 3203 0a016e 3a0178"},
      {"UpdatePackageReq", Make<ota_server::UpdatePackageReq>([](auto& m) {
         m.set_module_name("m");
         m.add_packages()->set_name("p");
         m.set_branch("b");
         m.set_default_branch("d");
         m.set_type(ota_server::Rk_3588);
       }),
       "0a016d 1a03 0a0170 220162 2a0164 3004"},
      {"GetChannelListResp", Make<ota_server::GetChannelListResp>([](auto& m) {
         auto* c = m.add_list();
         auto* b = c->add_module_branch();
         b->set_module_name("m");
         b->set_branch("b");
         c->set_default_branch("d");
       }),
       "0a0b 1206 0a016d 120162 1a0164"},
      {"GetUpgradeHistoryReq", Make<ota_server::GetUpgradeHistoryReq>([](auto& m) {
         m.set_robot_uuid("r");
         m.set_limit(5);
       }),
       "0a0172 3005"},
      {"InstallResp",
       Make<robot_ota_server::InstallResp>([](auto& m) { m.set_result(robot_ota_server::FAIL); }),
       "0801"},
      {"LabelValueContent", Make<config_manage::LabelValueContent>([](auto& m) {
         m.mutable_modifyat()->set_seconds(1);
         m.set_labelname("l");
         m.set_value("{}");
         *m.add_robotid() = Id(0x07);
       }),
       "0a02 0801 1a016c 22027b7d 3212" + IdHex(0x07)},
      {"GetConfigsResponse maps", Make<config_manage::GetConfigsResponse>([](auto& m) {
         auto& v = (*m.mutable_versions())["robot"];
         *v.mutable_id() = Id(0x09);
         v.set_version("v1");
         (*m.mutable_configs())["a"] = std::string(1, '\0');
       }),
       "0a21 0a05 726f626f74 1218 0a12" + IdHex(0x09) + "12027631 1206 0a0161 120100"},
      {"BindRobotLabelRequest", Make<config_manage::BindRobotLabelRequest>([](auto& m) {
         *m.add_robotid() = Id(0x01);
         *m.add_labelid() = Id(0x02);
       }),
       "0a12" + IdHex(0x01) + "1212" + IdHex(0x02)},
      {"UpdateConfigFileRequest", Make<config_manage::UpdateConfigFileRequest>([](auto& m) {
         auto* f = m.mutable_file();
         *f->mutable_fileid() = Id(0x03);
         f->set_template_("t");
       }),
       "0a17 1212" + IdHex(0x03) + "2a0174"},
  });
}

TEST(WireFormat, MapsAndZones) {
  CheckCases({
      {"ZoneInfo", Make<manage_task_map::ZoneInfo>([](auto& m) {
         *m.mutable_id() = Id(0x0a);
         m.set_name("z");
         m.set_resolution(0.05f);
         m.set_origin("[1,2,3]");
         m.set_occupiedthresh(65);
         m.set_freethresh(25);
         m.set_rotation(1.5f);
         m.set_floor("f");
         *m.mutable_customerid() = Id(0x0c);
         m.mutable_deletedat()->set_seconds(1);
         m.set_mapyamladdr("y");
       }),
       // floats are fixed32 (wire type 5); fields 16 to 18 have two-byte tags.
       "0a12" + IdHex(0x0a) +
           "12017a 4dcdcc4c3d 5207 5b312c322c335d 5d00008242 650000c841 6d0000c03f 720166 "
           "8201 12" +
           IdHex(0x0c) + "8a01 02 0801 9201 01 79"},
      {"ZoneData", Make<manage_task_map::ZoneData>([](auto& m) {
         *m.mutable_id() = Id(0x01);
         m.mutable_poiids();  // present and empty
         *m.mutable_nextversion() = Id(0x00);
         auto* s = m.mutable_segsets()->add_segsets();
         s->set_name("分区1");
       }),
       "0a12" + IdHex(0x01) + "1200 3212" + IdHex(0x00) + "4a0b 0a09 1a07 e58886e58cba31"},
      {"ZoneVerification", Make<manage_task_map::ZoneVerification>([](auto& m) {
         m.set_source_hostname("h");
         *m.mutable_source_device_id() = Id(0x02);
         m.set_source_zone_file_path("p");
         m.set_map_pbstream_md5("a");
         m.set_usemap_pgm_md5("b");
         *m.mutable_zone_data_id() = Id(0x03);
       }),
       "120168 1a12" + IdHex(0x02) + "220170 2a0161 320162 3a12" + IdHex(0x03)},
      {"PointOfInterest", Make<manage_task_map::PointOfInterest>([](auto& m) {
         m.set_type(manage_task_map::liftInfo);
         m.mutable_rectangle()->add_poses()->set_yaw(0.5);
         m.set_desc_type(manage_task_map::virtual_wall);
         m.set_bs_id("b");
         m.mutable_wait_lift_point()->mutable_start_point()->set_x(1.0);
         *m.mutable_relation_id() = Id(0x04);
       }),
       "1001 320b 0a09 19000000000000e03f 4801 520162 620b 0a09 09000000000000f03f 7212" +
           IdHex(0x04)},
      {"Seg", Make<manage_task_map::Seg>([](auto& m) {
         m.set_name("s");
         m.set_disinfectantmgl(300);
         m.set_haiclevel(task_center::HAICLevel_semi_polluted);
       }),
       "1a0173 20ac02 2802"},
      {"EditLayouts", Make<manage_task_map::EditLayouts>([](auto& m) {
         m.set_order(2);
         m.set_type(manage_task_map::narrowCorridor);
         m.set_desc_type(manage_task_map::block);
         m.set_radius(0.5f);
         m.mutable_points()->add_poses()->set_y(-2);
         m.set_name("n");
         m.set_relation_type(manage_task_map::EditLayoutRelationTypeIotConf);
       }),
       "1002 1805 2001 450000003f 4a0b 0a09 1100000000000000c0 62016e 7001"},
      {"SubTask", Make<manage_task_map::SubTask>([](auto& m) {
         m.set_type(task_center::SubTaskDescTypeStation);
         m.set_desc("d");
         *m.mutable_zoneid() = Id(0x05);
         *m.mutable_segsetid() = Id(0x06);
       }),
       "1001 1a0164 2212" + IdHex(0x05) + "4212" + IdHex(0x06)},
      {"ListMapReq paging", Make<manage_task_map::ListMapReq>([](auto& m) {
         m.mutable_paging()->set_offset(20);
         m.mutable_paging()->set_limit(20);
       }),
       "2204 1014 1814"},
      {"ListMapResp", Make<manage_task_map::ListMapResp>([](auto& m) {
         auto* r = m.add_results();
         r->set_name("m");
         *r->mutable_nextversion() = Id(0xff);
         m.mutable_page_info()->set_offset(20);
       }),
       "0a17 12016d 2212" + IdHex(0xff) + "1202 1814"},
      {"UpdateMapZoneRelationReq mask",
       Make<manage_task_map::UpdateMapZoneRelationReq>([](auto& m) {
         m.mutable_payload()->mutable_deletedat()->set_seconds(5);
         *m.mutable_payload()->mutable_id() = Id(0x07);
         m.mutable_gerogeri_gegege()->add_paths("deleted_at");
       }),
       "0a18 1a02 0805 2212" + IdHex(0x07) + "120c 0a0a 64656c657465645f6174"},
      {"ListMapZoneRelationReq filter", Make<manage_task_map::ListMapZoneRelationReq>([](auto& m) {
         *m.mutable_filter()->mutable_mapid() = Id(0x08);
         m.mutable_filter()->set_isdeleted(true);
       }),
       "0a16 1212" + IdHex(0x08) + "1801"},
      {"ListSubTaskReq filter", Make<manage_task_map::ListSubTaskReq>([](auto& m) {
         *m.mutable_filter()->mutable_zoneid() = Id(0x01);
         *m.mutable_filter()->mutable_nextversion() = Id(0x00);
       }),
       "0a28 1a12" + IdHex(0x01) + "2212" + IdHex(0x00)},
      {"ListZoneInfoReqFilter", Make<manage_task_map::ListZoneInfoReqFilter>([](auto& m) {
         m.set_isdeleted(true);
         *m.mutable_ids()->add_uuids() = Id(0x01);
       }),
       "0801 1214 0a12" + IdHex(0x01)},
      {"ReadZoneDataByIdReq",
       Make<manage_task_map::ReadZoneDataByIdReq>([](auto& m) { *m.mutable_id() = Id(0x02); }),
       "0a12" + IdHex(0x02)},
      {"CreatePoiResp", Make<manage_task_map::CreatePoiResp>([](auto& m) {
         *m.mutable_result()->mutable_id() = Id(0x03);
       }),
       "0a14 0a12" + IdHex(0x03)},
  });
}

TEST(WireFormat, HandEncodingInAnyFieldOrderParses) {
  // Senders may write fields in any order; the tunnel id comes first here.
  robot_tunnel::Tunnel t;
  ASSERT_TRUE(t.ParseFromString(Bytes("3212" + IdHex(0xee) + "0a02 1016")));
  EXPECT_EQ(t.id().uuid(), std::string(16, '\xee'));
  EXPECT_EQ(t.peer().port(), 22u);
  EXPECT_EQ(t.GetReflection()->GetUnknownFields(t).field_count(), 0);
}

TEST(WireFormat, ServiceVersionOption) {
  // Extension 50592 of ServiceOptions, a string: tag (50592 << 3 | 2).
  google::protobuf::ServiceOptions opts;
  opts.SetExtension(utils::service_version, "1");
  EXPECT_EQ(Hex(opts.SerializeAsString()), "82da180131");

  const auto* svc = robot_pty::PtyMsg::descriptor()->file()->FindServiceByName("PtyService");
  ASSERT_NE(svc, nullptr);
  EXPECT_FALSE(svc->options().GetExtension(utils::service_version).empty());
}

// gRPC paths are "/" + service full name + "/" + method name.
TEST(WireFormat, MethodPaths) {
  struct Case {
    const char* path;
    const char* input;
    const char* output;
    bool clientStream;
    bool serverStream;
  };
  const Case cases[] = {
      {"/robot_pty.PtyService/CreateSession", "robot_pty.CreateSessionsRequest",
       "robot_pty.CreateSessionsResponse", false, false},
      {"/robot_pty.PtyService/AttachSession", "robot_pty.PtyMsg", "robot_pty.PtyMsg", true, true},
      {"/robot_pty.PtyService/ListSessions", "google.protobuf.Empty",
       "robot_pty.ListSessionsResponse", false, false},
      {"/robot_pty.PtyService/CloseSession", "robot_pty.CloseSessionRequest",
       "robot_pty.CloseSessionResponse", false, false},
      {"/robot_pty.PtyService/GetVersion", "google.protobuf.Empty", "utils.ServiceVersion", false,
       false},
      {"/rosproxy.RobotProxy/CancelAllTask", "rosproxy.CurTaskOpReq", "rosproxy.CurTaskOpResp",
       false, false},
      {"/rosproxy.RobotProxy/GetBuildMap", "rosproxy.GetBuildMapReq", "rosproxy.GetBuildMapResp",
       false, false},
      {"/rosproxy.RobotProxy/GetCurMap", "rosproxy.CurMapReq", "rosproxy.CurMapResp", false, false},
      {"/rosproxy.RobotProxy/GetCurPath", "rosproxy.GetCurPathReq", "rosproxy.GetCurPathResp",
       false, false},
      {"/rosproxy.RobotProxy/GetLiftConfig", "rosproxy.GetLiftConfigReq",
       "rosproxy.GetLiftConfigResp", false, false},
      {"/robot_ping.RobotPingService/Ping", "robot_ping.PingRequest", "robot_ping.PingResponse",
       false, false},
      {"/robot_api_server.RobotApiServer/GetRobotInfos", "robot_api_server.GetRobotInfosReq",
       "robot_api_server.GetRobotInfosResp", false, false},
      {"/robot_api_server.RobotApiServer/RobotInit", "robot_api_server.RobotInitReq",
       "google.protobuf.Empty", false, false},
      {"/robot_tunnel.RobotService/ListRobots", "google.protobuf.Empty",
       "robot_tunnel.ListRobotsResponse", false, false},
      {"/meta_backend.MetaService/HeadMeta", "meta_backend.HeadMetaRequest",
       "meta_backend.HeadMetaResponse", false, false},
      {"/meta_backend.MetaService/FinishUplod", "meta_backend.FinishUplodRequest",
       "meta_backend.FinishUplodResponse", false, false},
      {"/robot_upload_data.RobotUploadDataService/UploadFile",
       "robot_upload_data.UploadFileRequest", "robot_upload_data.UploadFileResponse", false, false},
      {"/config_manage.ConfigManageService/GetConfigs", "config_manage.GetConfigsRequest",
       "config_manage.GetConfigsResponse", false, false},
      {"/config_manage.ConfigManageService/DelLabelValue", "config_manage.DelLabelValueRequest",
       "config_manage.DelLabelValueResponse", false, false},
      {"/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate",
       "google.protobuf.Empty", "google.protobuf.Empty", false, false},
      {"/ota_server.OtaServer/RobotChannelAssociation", "ota_server.RobotChannelAssociationReq",
       "ota_server.RobotChannelAssociationResp", false, false},
      {"/robot_ota_server.RobotOtaServer/Install", "robot_ota_server.InstallReq",
       "robot_ota_server.InstallResp", false, false},
      {"/manage_task_map.OperateMapServer/ReadMapById", "manage_task_map.ReadMapByIdReq",
       "manage_task_map.ReadMapByIdResp", false, false},
      {"/manage_task_map.OperateMapServer/UpdateMapZoneRelation",
       "manage_task_map.UpdateMapZoneRelationReq", "manage_task_map.UpdateMapZoneRelationResp",
       false, false},
      {"/manage_task_map.OperateZoneServer/CreateZoneVerification",
       "manage_task_map.CreateZoneVerificationReq", "manage_task_map.CreateZoneVerificationResp",
       false, false},
      {"/manage_task_map.OperateZoneServer/ListZoneInfo", "manage_task_map.ListZoneInfoReq",
       "manage_task_map.ListZoneInfoResp", false, false},
      {"/manage_task_map.OperatePoiServer/CreatePoi", "manage_task_map.CreatePoiReq",
       "manage_task_map.CreatePoiResp", false, false},
      {"/manage_task_map.OperateSegServer/ListSeg", "manage_task_map.ListSegReq",
       "manage_task_map.ListSegResp", false, false},
      {"/manage_task_map.OperateEditLayoutServer/CreateEditLayout",
       "manage_task_map.CreateEditLayoutReq", "manage_task_map.CreateEditLayoutResp", false, false},
      {"/manage_task_map.OperateSubTaskServer/UpdateSubTask", "manage_task_map.UpdateSubTaskReq",
       "manage_task_map.UpdateSubTaskResp", false, false},
  };
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    auto slash = path.rfind('/');
    const auto* svc = pool->FindServiceByName(path.substr(1, slash - 1));
    ASSERT_NE(svc, nullptr);
    const auto* method = svc->FindMethodByName(path.substr(slash + 1));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ("/" + svc->full_name() + "/" + method->name(), c.path);
    EXPECT_EQ(method->input_type()->full_name(), c.input);
    EXPECT_EQ(method->output_type()->full_name(), c.output);
    EXPECT_EQ(method->client_streaming(), c.clientStream);
    EXPECT_EQ(method->server_streaming(), c.serverStream);
  }
}

}  // namespace

// A connected robot as the gateway lists it: two tunnels, the first with
// a peer, times and one service with a method and a stream, the second bare.
// Ids are 16 bytes of fill, fill + 1 and fill + 2.
#pragma once

#include <string>

#include "robot_tunnel/robot_tunnel.pb.h"

namespace testing_support {

inline robot_tunnel::Robot Robot(char fill, const std::string& service = "robot_ping.RobotPingService") {
  robot_tunnel::Robot r;
  r.mutable_id()->set_uuid(std::string(16, fill));
  auto* t = r.add_tunnels();
  t->mutable_id()->set_uuid(std::string(16, static_cast<char>(fill + 1)));
  auto* peer = t->mutable_peer();
  peer->mutable_address()->mutable_v4()->set_ip(std::string("\x0a\x00\x00\x01", 4));
  peer->set_port(40000);
  t->mutable_createat()->set_seconds(1765432100);
  t->mutable_lastrecv()->set_seconds(1765432102);
  t->mutable_lastsend()->set_seconds(1765432101);
  t->mutable_lastsend()->set_nanos(500000000);
  auto* s = t->add_services();
  s->set_name(service);
  s->set_version("1.0.0");
  auto* m = s->add_methods();
  m->set_name(service + "/Ping");
  m->set_input("robot_ping.PingRequest");
  m->set_output("robot_ping.PingResponse");
  auto* st = s->add_streams();
  st->set_name(service + "/Watch");
  st->set_serverstreams(true);
  st->set_input("google.protobuf.Empty");
  st->set_output("robot_ping.PingResponse");
  auto* bare = r.add_tunnels();  // no peer, no times, no services
  bare->mutable_id()->set_uuid(std::string(16, static_cast<char>(fill + 2)));
  return r;
}

}  // namespace testing_support

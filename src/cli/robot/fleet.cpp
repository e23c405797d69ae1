/*
 * Makes the calls behind the two fleet clients. With a channel, the robot listing goes through
 * gRPC's generic stub so that its answer stays raw bytes, which ReadRobots then walks robot by
 * robot. With only a stub, the typed answer is serialized again to give the same form. The API
 * server calls share one stub made on first use, and the name lookups build on GetRobotInfos: ids
 * become texts, texts a request, and the records a map.
 */
#include "cli/robot/fleet.h"

#include <grpcpp/generic/generic_stub.h>

#include "cli/trace_grpc.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cli::robot {

namespace {

// The generic stub takes the method as a path, so this has to name the method that
// Stub::ListRobots calls; the compiler does not compare the two.
constexpr const char* kListRobots = "/robot_tunnel.RobotService/ListRobots";

grpc::ByteBuffer MessageBytes(const google::protobuf::MessageLite& msg) {
  std::string body = msg.SerializeAsString();
  // The slice copies the bytes, so the buffer may outlive body.
  grpc::Slice slice(body);
  return grpc::ByteBuffer(&slice, 1);
}

// One unary call whose answer is kept as the bytes that arrived.
grpc::ByteBuffer CallForBytes(const Channel& channel, const std::string& method,
                              const google::protobuf::MessageLite& request,
                              const Prepare& prepare) {
  grpc::ByteBuffer req = MessageBytes(request), answer;
  grpc::GenericStub stub(channel);
  grpc::ClientContext ctx;
  // A deadline has to be on the context before the call starts to take effect.
  if (prepare) prepare(ctx);
  // Marked as a call of bytes, so that the request trace reads them as such.
  BytesCall bytes(&ctx);
  grpc::CompletionQueue cq;
  grpc::Status status;
  auto call = stub.PrepareUnaryCall(&ctx, method, req, &cq);
  call->StartCall();
  call->Finish(&answer, &status, nullptr);
  void* tag;
  bool ok;
  // Finish is the one operation on this private queue, so this blocks until the answer or the
  // failure is in; status carries the outcome, so ok is not read.
  cq.Next(&tag, &ok);
  // gRPC wants a queue shut down and drained before it is destroyed, so this comes before Check,
  // which may throw.
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
  Check(status);
  return answer;
}

}  // namespace

GatewayClient::GatewayClient(const Channel& ch, Prepare prepare)
    : channel_(ch), stub_(robot_tunnel::RobotService::NewStub(ch)), prepare_(std::move(prepare)) {}

void GatewayClient::ListRobots(robot_tunnel::ListRobotsResponse* into) {
  CallInto(*stub_, &Stub::ListRobots, google::protobuf::Empty(), into, prepare_);
}

grpc::ByteBuffer GatewayClient::ListRobotsAnswer() {
  // A client built from a stub leaves channel_ null and takes the typed path below.
  if (channel_) return CallForBytes(channel_, kListRobots, google::protobuf::Empty(), prepare_);
  robot_tunnel::ListRobotsResponse whole;
  ListRobots(&whole);
  return MessageBytes(whole);
}

void GatewayClient::EachRobot(const RobotFn& fn) {
  grpc::ByteBuffer answer = ListRobotsAnswer();
  ReadRobots(answer, fn);
}

void GatewayClient::EachRobot(const RobotViewFn& fn) {
  grpc::ByteBuffer answer = ListRobotsAnswer();
  ReadRobots(answer, fn);
}

ApiServerClient::ApiServerClient(const fw::IO& io, Prepare prepare)
    : ApiServerClient(
          [&io]() -> std::unique_ptr<Stub> {
            // io is held by reference and used when stub() first connects, so it must live until
            // then.
            return robot_api_server::RobotApiServer::NewStub(ConnectApiServer(io));
          },
          std::move(prepare)) {}

ApiServerClient::ApiServerClient(const Channel& ch, Prepare prepare)
    : stub_(robot_api_server::RobotApiServer::NewStub(ch)), prepare_(std::move(prepare)) {}

ApiServerClient::Stub& ApiServerClient::stub() {
  // If connect_ throws, stub_ stays null and the next call tries again.
  if (!stub_) stub_ = connect_();
  return *stub_;
}

void ApiServerClient::GetRobotInfos(const std::vector<std::string>& robot_ids,
                                    robot_api_server::GetRobotInfosResp* into) {
  robot_api_server::GetRobotInfosReq req;
  for (const auto& id : robot_ids) req.add_robotids(id);
  CallInto(stub(), &Stub::GetRobotInfos, req, into, prepare_);
}

robot_api_server::GetRobotInfosResp ApiServerClient::GetRobotInfos(
    const std::vector<std::string>& robot_ids) {
  robot_api_server::GetRobotInfosResp resp;
  GetRobotInfos(robot_ids, &resp);
  return resp;
}

RobotNames ApiServerClient::Names(const std::vector<std::string>& robot_ids) {
  auto resp = GetRobotInfos(robot_ids);
  RobotNames names;
  // If an id comes twice, the later record's name wins.
  for (const auto& info : resp.robotinfos()) names[info.robotid()] = info.name();
  return names;
}

std::optional<RobotNames> ApiServerClient::NamesOf(
    const google::protobuf::RepeatedPtrField<utils::UUID>& ids) {
  std::vector<std::string> texts;
  for (const auto& id : ids) {
    auto u = robotlibs::ToUUID(&id);
    // Ids that do not convert are left out, so the table may cover fewer robots than were passed.
    if (u.ok()) texts.push_back(u.uuid.String());
  }
  // Names reads an empty list as all robots, so without this return a list of unusable ids would
  // fetch the whole fleet.
  if (texts.empty()) return std::nullopt;
  return Names(texts);
}

google::protobuf::Empty ApiServerClient::RobotInit(const robot_api_server::RobotInitReq& req) {
  return Call(stub(), &Stub::RobotInit, req, prepare_);
}

}  // namespace cli::robot

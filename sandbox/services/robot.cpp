// A simulated robot's query and ping services, reached through the gateway.
#include "robot_ping/robot_ping.grpc.pb.h"
#include "rosproxy/rosproxy.grpc.pb.h"
#include "sandbox/services/services.h"

namespace sandbox {

namespace {

void FillTask(task_center::TaskDesc* t, const Robot& r) {
  t->set_id("task-" + r.id.String().substr(0, 8));
  t->set_name("nightly clean " + r.hostname);
  t->set_cron_id(7);
}

class RobotProxyImpl final : public rosproxy::RobotProxy::Service {
 public:
  explicit RobotProxyImpl(Environment& env) : env_(env) {}

  grpc::Status CancelAllTask(grpc::ServerContext* ctx, const rosproxy::CurTaskOpReq* req,
                             rosproxy::CurTaskOpResp* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/rosproxy.RobotProxy/CancelAllTask", req);
    if (!call.ok()) return call.status;
    FillTask(resp->mutable_taskdesc(), call.robot);
    resp->mutable_taskidinfo()->set_task_id("task-" + call.robot.id.String().substr(0, 8));
    resp->mutable_taskidinfo()->set_map_id(12);
    resp->mutable_taskidinfo()->set_map_id_str("map-12");
    return grpc::Status::OK;
  }

  grpc::Status GetBuildMap(grpc::ServerContext* ctx, const rosproxy::GetBuildMapReq* req,
                           rosproxy::GetBuildMapResp* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/rosproxy.RobotProxy/GetBuildMap", req);
    if (!call.ok()) return call.status;
    auto* map = resp->mutable_map();
    map->set_map("/opt/fernhold/data/resource/map/12/usemap.pgm");
    map->set_resolution(0.05f);
    map->add_origin(-12.5);
    map->add_origin(-8.25);
    map->add_origin(0);
    return grpc::Status::OK;
  }

  grpc::Status GetCurMap(grpc::ServerContext* ctx, const rosproxy::CurMapReq* req,
                         rosproxy::CurMapResp* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/rosproxy.RobotProxy/GetCurMap", req);
    if (!call.ok()) return call.status;
    resp->mutable_mapinfo()->set_map_id(12);
    resp->mutable_mapinfo()->set_map_id_str("map-12");
    return grpc::Status::OK;
  }

  grpc::Status GetCurPath(grpc::ServerContext* ctx, const rosproxy::GetCurPathReq* req,
                          rosproxy::GetCurPathResp* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/rosproxy.RobotProxy/GetCurPath", req);
    if (!call.ok()) return call.status;
    FillTask(resp->mutable_taskdesc(), call.robot);
    return grpc::Status::OK;
  }

  grpc::Status GetLiftConfig(grpc::ServerContext* ctx, const rosproxy::GetLiftConfigReq* req,
                             rosproxy::GetLiftConfigResp* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/rosproxy.RobotProxy/GetLiftConfig", req);
    if (!call.ok()) return call.status;
    resp->set_id(lift_system::WANGLONG);
    auto* c = resp->mutable_config();
    c->set_wl_robot_id("wl-" + call.robot.hostname);
    c->set_wl_project_id("proj-0042");
    c->set_wl_app_secret("sandbox-lift-secret-" + call.robot.id.String().substr(0, 8));
    c->set_wl_url("https://lift.example.test/api");
    c->set_wl_appid("app-17");
    c->set_wl_appcode("code-99");
    return grpc::Status::OK;
  }

 private:
  Environment& env_;
};

class PingImpl final : public robot_ping::RobotPingService::Service {
 public:
  explicit PingImpl(Environment& env) : env_(env) {}

  grpc::Status Ping(grpc::ServerContext* ctx, const robot_ping::PingRequest* req,
                    robot_ping::PingResponse* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/robot_ping.RobotPingService/Ping", req);
    if (!call.ok()) return call.status;
    resp->set_data(req->data() + (call.fault ? call.fault->echo_extra : ""));
    return grpc::Status::OK;
  }

 private:
  Environment& env_;
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> RobotServices(Environment& env) {
  return {std::make_shared<RobotProxyImpl>(env), std::make_shared<PingImpl>(env)};
}

}  // namespace sandbox

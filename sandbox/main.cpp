// quillmere-sandbox: a local stand-in of the cloud platform. Each of the four
// environments is served over TLS on its own loopback port, with a fleet of
// simulated robots behind its tunnel gateway.
//
//   quillmere-sandbox [--state DIR]
//
// Once ready it writes DIR/ports.json and prints how to point the tool at
// it. It stops on SIGINT or SIGTERM, ending every shell it started.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "sandbox/certs.h"
#include "sandbox/platform.h"
#include "sandbox/services/services.h"

namespace {

const char* kEnvs[] = {"TESTING", "STAGING0", "STAGING1", "QA"};

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  chmod(tmp.c_str(), mode);
  std::filesystem::rename(tmp, path);
}

int Usage() {
  std::cerr << "usage: quillmere-sandbox [--state DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string state = std::filesystem::current_path() / ".sandbox";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--state" && i + 1 < argc) {
      state = argv[++i];
    } else if (a.rfind("--state=", 0) == 0) {
      state = a.substr(8);
    } else {
      return Usage();
    }
  }
  std::filesystem::create_directories(state);
  state = std::filesystem::canonical(state);
  setenv("QUILLMERE_SANDBOX_STATE", state.c_str(), 1);
  std::filesystem::remove(state + "/ports.json");

  // Signals are taken by sigwait below, never by a server thread.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sandbox::Pem ca = sandbox::MakeCa("quillmere sandbox CA");
  sandbox::Pem server = sandbox::MakeServerCert(ca, {"localhost"}, {"127.0.0.1", "::1"});
  WriteFile(state + "/ca.pem", ca.cert);

  sandbox::Recorder recorder(state + "/requests.jsonl");
  sandbox::Faults faults(state + "/faults.json");

  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({server.key, server.cert});

  struct Running {
    std::unique_ptr<sandbox::Environment> env;
    std::vector<std::shared_ptr<grpc::Service>> services;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
  };
  std::vector<Running> envs;
  for (const char* name : kEnvs) {
    Running r;
    r.env = std::make_unique<sandbox::Environment>(name, recorder, faults);
    for (auto& s : sandbox::GatewayServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::RobotServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::PtyServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::ConfigManageServices(*r.env)) r.services.push_back(s);
    grpc::ServerBuilder builder;
    builder.AddListeningPort("localhost:0", grpc::SslServerCredentials(tls), &r.port);
    for (auto& s : r.services) builder.RegisterService(s.get());
    r.server = builder.BuildAndStart();
    if (!r.server || r.port == 0) {
      std::cerr << "quillmere-sandbox: cannot listen for " << name << "\n";
      return 1;
    }
    envs.push_back(std::move(r));
  }

  nlohmann::json ports = nlohmann::json::object();
  nlohmann::json fleet = nlohmann::json::object();
  std::string deploy = "# written by quillmere-sandbox\nca_bundle: " + state + "/ca.pem\nenvironments:\n";
  for (auto& r : envs) {
    const std::string& name = r.env->name();
    ports[name] = r.port;
    std::string addr = "localhost:" + std::to_string(r.port);
    deploy += "  " + name + ":\n";
    for (const char* svc : {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server",
                            "customer_api_server"}) {
      deploy += "    " + std::string(svc) + ": " + addr + "\n";
    }
    nlohmann::json robots = nlohmann::json::array();
    for (const auto& robot : r.env->Robots()) {
      nlohmann::json j;
      j["id"] = robot.id.String();
      j["name"] = robot.name;
      j["hostname"] = robot.hostname;
      j["on_gateway"] = robot.on_gateway;
      j["online"] = robot.online;
      nlohmann::json tunnels = nlohmann::json::array();
      for (const auto& t : robot.tunnels) tunnels.push_back(t.id.String());
      j["tunnels"] = tunnels;
      robots.push_back(j);
    }
    fleet[name] = robots;
  }
  WriteFile(state + "/deployment.yaml", deploy);
  WriteFile(state + "/fleet.json", fleet.dump(2) + "\n");
  nlohmann::json ready;
  ready["ports"] = ports;
  ready["pid"] = getpid();
  WriteFile(state + "/ports.json", ready.dump() + "\n");

  std::cout << "quillmere-sandbox ready: TESTING " << ports["TESTING"] << ", STAGING0 "
            << ports["STAGING0"] << ", STAGING1 " << ports["STAGING1"] << ", QA " << ports["QA"]
            << "\n"
            << "export QUILLMERE_DEPLOYMENT=" << state << "/deployment.yaml\n"
            << std::flush;

  int sig = 0;
  sigwait(&sigs, &sig);
  std::cout << "quillmere-sandbox: stopping (" << strsignal(sig) << ")\n" << std::flush;
  sandbox::StopAllShells();
  for (auto& r : envs) r.server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  std::filesystem::remove(state + "/ports.json");
  return 0;
}

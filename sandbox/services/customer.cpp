// The customer API server of one environment: maps and their zone relations
// (customer_maps.cpp), zones and their sub tasks (customer_zones.cpp), and
// the points of interest, segments and edit layouts of zones
// (customer_parts.cpp), over one store of records (customer_records.h).
//
// The records live in the state folder (customer/<ENV>.json), so a restarted
// sandbox keeps them; a fresh one seeds each environment with the same
// customers, maps and zones under ids of its own (customer_seeds.cpp).
#include <filesystem>

#include "sandbox/services/customer_records.h"
#include "sandbox/services/services.h"

namespace sandbox {

std::vector<std::shared_ptr<grpc::Service>> CustomerServices(Environment& env,
                                                             const std::string& state_dir,
                                                             nlohmann::json& seeds) {
  auto store = std::make_shared<customer::Store>();
  std::filesystem::create_directories(state_dir + "/customer");
  store->path = state_dir + "/customer/" + env.name() + ".json";
  // The seeds are described even when the records come from an earlier run.
  customer::Store described;
  customer::SeedStore(described, env.name(), seeds);
  if (!store->Load()) {
    store->Each([](const char*, auto& table) { table.Clear(); });
    nlohmann::json unused;
    customer::SeedStore(*store, env.name(), unused);
    if (auto st = store->Save(); !st.ok()) throw std::runtime_error(st.error_message());
  }
  std::vector<std::shared_ptr<grpc::Service>> all;
  for (auto part : {customer::MapServices, customer::ZoneServices, customer::PartServices}) {
    for (auto& s : part(env, store)) all.push_back(s);
  }
  return all;
}

}  // namespace sandbox

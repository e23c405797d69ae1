// Handlers that send a robot's map to the cloud: customer map upload and
// customer map import.
#pragma once

#include <functional>
#include <string>

#include "cli/customer/clients.h"
#include "cmd/customer/customer.h"
#include "cmd/customer/map_files.h"
#include "cmd/customer/map_store.h"
#include "framework/command.h"

namespace cmd::customer {

void AddMapTransferHandlers(fw::HandlerMap& map);

// What a map transfer works with, given so that a test can substitute each:
// where the robot keeps its maps, where a map file is stored (under a new
// key, which it returns; a failure is logged and the key returned all the
// same), and the customer API endpoint, connected anew at each call.
struct MapTransfer {
  std::string map_root;
  std::function<std::string(MapFile& file, const char* name)> store_object;
  std::function<cli::customer::ApiClients()> connect;
};

void Upload(const UploadOptions& o, const fw::IO& io, const MapTransfer& with);
// Sets the store up first, as the robot's own services do.
void Import(const ImportOptions& o, const fw::IO& io, MapStore& store, const MapTransfer& with);

}  // namespace cmd::customer

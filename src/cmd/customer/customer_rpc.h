// Service handlers of the map and zone commands on the customer API server.
#pragma once

#include "cli/customer/clients.h"
#include "cmd/customer/customer.h"
#include "framework/command.h"

namespace cmd::customer {

void AddHandlers(fw::HandlerMap& map);

// The handlers with their endpoints' clients given, so that a test can run
// one against substitutes; AddHandlers connects first, as the commands
// always have (to the selected environment, or to the ones a verb names).
using cli::customer::ApiClients;

void ListZonesOfMap(const MapOptions& o, const fw::IO& io, ApiClients& api);
void ListMaps(const ListOptions& o, const fw::IO& io, ApiClients& api);
void ReadMap(const MapOptions& o, const fw::IO& io, ApiClients& api);
void CreateMap(const CreateOptions& o, const fw::IO& io, ApiClients& api);
void UpdateMap(const UpdateOptions& o, const fw::IO& io, ApiClients& api);
void DeleteMaps(const DeleteOptions& o, const fw::IO& io, ApiClients& api);

// Copies within STAGING0, from it to STAGING1, and between any two.
void CopyZone(const CopyOptions& o, const fw::IO& io, ApiClients& staging0);
void CopyToStaging1(const CopyOptions& o, const fw::IO& io, ApiClients& staging0,
                    ApiClients& staging1);
void CopyAllData(const CopyAllOptions& o, const fw::IO& io, ApiClients& source, ApiClients& target);

void ImportZoneSegSet(const SegSetOptions& o, const fw::IO& io, ApiClients& env);
void ImportZoneSegSetOneByOne(const SegSetOneOptions& o, const fw::IO& io, ApiClients& env);

void ListZoneData(const ListOptions& o, const fw::IO& io, ApiClients& api);
void ListZones(const ListOptions& o, const fw::IO& io, ApiClients& api);
void ReadZone(const ZoneOptions& o, const fw::IO& io, ApiClients& api);
void UpdateZone(const ZoneUpdateOptions& o, const fw::IO& io, ApiClients& api);
void DeleteZone(const ZoneOptions& o, const fw::IO& io, ApiClients& api);

}  // namespace cmd::customer

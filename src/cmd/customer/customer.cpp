#include <ostream>

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace {

// Several commands share one value of --customer-id, the map-id flags,
// --map-name, --zone-ids, --env, --building and --floor; a run parses only
// one command, so each command reads its own flag by name.
void AddMap(fw::Command& customer) {
  fw::Command& map = customer.Sub("map", "Manage map objects");

  fw::Command& list_zones = map.Sub("list-zones-of-map", "List zones of map").Run(Service());
  list_zones.PersistentFlags().String("map-id", 'm', "", "map id").Required();

  fw::Command& list = map.Sub("list", "List map objects").Run(Service());
  list.PersistentFlags().Int32("offset", 'o', 0, "Set pagination offset");

  fw::Command& create = map.Sub("create", "Create a new map object").Run(Service());
  create.PersistentFlags().StringSlice("zone-ids", 'z', "zone ids").Required();
  create.PersistentFlags().String("map-name", 'n', "", "map name").Required();
  create.PersistentFlags().String("customer-id", 'c', "", "Select customer").Required();

  fw::Command& read = map.Sub("read", "Read a map object").Run(Service());
  read.PersistentFlags().String("map-id", 'm', "", "map id").Required();

  fw::Command& update = map.Sub("update", "Update a map object").Run(Service());
  update.PersistentFlags().StringSlice("zone-ids", 'z', "zone ids");
  update.PersistentFlags().String("map-name", 'n', "", "map name");
  update.PersistentFlags().String("map-id", 'm', "", "map id").Required();

  fw::Command& del = map.Sub("delete", "Delete a map object").Run(Service());
  del.PersistentFlags().StringSlice("mapIds", 'm', "map ids").Required();

  fw::Command& import = map.Sub("import", "import map").Run(Service());
  import.PersistentFlags().String("mapId", 'm', "", "map id").Required();
  import.PersistentFlags().String("customer-id", 'c', "", "Select customer").Required();

  fw::Command& copy = map.Sub("copy", "copy map").Run(Service());
  copy.PersistentFlags().String("mapId", 'm', "", "map id").Required();
  copy.PersistentFlags().String("customer-id", 'c', "", "Select customer").Required();
  copy.PersistentFlags().String("rename", 'r', "", "rename").Required();

  fw::Command& to_staging1 =
      map.Sub("copy-to-staging1", "copy map to staging1").Run(Service());
  to_staging1.PersistentFlags().String("mapId", 'm', "", "map id").Required();
  to_staging1.PersistentFlags().String("customer-id", 'c', "", "Select customer").Required();

  fw::Command& upload = map.Sub("upload", "upload map file").Run(Service());
  upload.PersistentFlags().String("mapId", 'm', "", "map id").Required();
  upload.PersistentFlags().Int32("env", 'e', 0, "env 0 or 1");
  upload.PersistentFlags().String("map-name", 'n', "", "map name");
  upload.PersistentFlags().String("building", 'b', "", "zone building");
  upload.PersistentFlags().String("floor", 'f', "", "zone floor");

  fw::Command& seg_set = map.Sub("import-zone-seg-set", "import zone seg set").Run(Service());
  seg_set.PersistentFlags().Int32("env", 'e', 0, "env 0 or 1");

  fw::Command& one_by_one =
      map.Sub("import-zone-seg-set-onebyone", "import zone seg set onebyone").Run(Service());
  one_by_one.PersistentFlags().String("mapId", 'm', "", "map id").Required();
  one_by_one.PersistentFlags().Int32("env", 'e', 0, "env 0 or 1");

  fw::Command& copy_all = map.Sub("copy-all-data", "Copy all zone data from one zone to another")
                              .Run(Service());
  copy_all.PersistentFlags().String("sourceZoneId", 'z', "", "source_zone id").Required();
  copy_all.PersistentFlags().Int32("sourceEnv", 's', 0, "env 0 or 1 or 2").Required();
  copy_all.PersistentFlags().String("customer-id", 'c', "", "Select customer").Required();
  copy_all.PersistentFlags().Int32("targetEnv", 't', 0, "env 0 or 1 or 2").Required();
}

void AddZone(fw::Command& customer) {
  fw::Command& zone = customer.Sub("zone", "Manage zone objects");

  fw::Command& list_data = zone.Sub("list-data", "List zone data objects").Run(Service());
  list_data.PersistentFlags().Int32("offset", 'o', 0, "Set pagination offset");

  fw::Command& list = zone.Sub("list", "List zone objects").Run(Service());
  list.PersistentFlags().Int32("offset", 'o', 0, "Set pagination offset");

  // Makes no call: there is nothing to create on the server side yet.
  zone.Sub("create", "Create a new zone object").Run([](fw::Invocation& inv) {
    *inv.io.out << "Creating a new zone object\n";
  });

  fw::Command& read = zone.Sub("read", "Read a zone object").Run(Service());
  read.PersistentFlags().String("zoneId", 'z', "", "zone id").Required();

  fw::Command& update = zone.Sub("update", "Update a zone object").Run(Service());
  update.PersistentFlags().String("zoneId", 'z', "", "zone id").Required();
  update.PersistentFlags().String("building", 'b', "", "zone building");
  update.PersistentFlags().String("floor", 'f', "", "zone floor");
  update.PersistentFlags().String("zoneName", 'n', "", "zone name");
  update.PersistentFlags().Float32("rotation", 'r', "zone rotation");

  fw::Command& del = zone.Sub("delete", "Delete a zone object").Run(Service());
  del.PersistentFlags().String("zoneId", 'z', "", "zone id").Required();
}

}  // namespace

void AddCustomer(fw::Command& root) {
  fw::Command& customer = root.Sub("customer", "Manage the customer");
  customer.PersistentFlags().String("customer-id", 'c', "", "Select customer");
  AddMap(customer);
  AddZone(customer);
}

}  // namespace cmd

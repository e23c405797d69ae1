// The in-memory twin of the robot-local map store, so that the import can be
// run without a database: the rows it is given, looked up by the rules of
// the MariaDB store (live rows only, the lowest id first) with its bounds and
// errors (the UUID parser's message, OversizeColumn for a column above its
// bound, the panic of a store used before Setup).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/customer/map_store.h"

namespace cmd::customer {

class MemoryMapStore final : public MapStore {
 public:
  // Adds a row as the table would hold it.
  void Add(WorkMap row) { rows_.push_back(std::move(row)); }

  void Setup(bool retry) override;
  void SetupMigrate() override;
  std::optional<WorkMap> GetMapById(const std::string& uuid) override;

  bool migrated() const { return migrated_; }

 private:
  std::vector<WorkMap> rows_;
  bool set_up_ = false;
  bool migrated_ = false;
};

}  // namespace cmd::customer

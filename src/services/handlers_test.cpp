/*
 * Compares the command tree with the handler table in both directions, as a command without a
 * handler would otherwise fail only when run.
 */
#include "services/handlers.h"

#include <gtest/gtest.h>

#include <set>

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace services {
namespace {

void Walk(const fw::Command& c, std::set<std::string>& out) {
  if (c.Runnable() && cmd::IsService(c.handler())) {
    std::string path = c.Path();
    // Cuts the program name as Dispatch does: "quillmere-cli robot ping" becomes "robot ping", the
    // form of the map's keys.
    out.insert(path.substr(path.find(' ') + 1));
  }
  for (const fw::Command* child : c.Children()) Walk(*child, out);
}

// Commands registered but not built yet: they answer "not available yet".
const std::set<std::string> kNotBuilt = {};

TEST(Handlers, EveryServiceCommandHasAHandlerAndEveryHandlerACommand) {
  std::set<std::string> commands;
  Walk(cmd::RootCommand(), commands);
  // With no commands collected, the loop below would pass without checking anything.
  ASSERT_FALSE(commands.empty());
  fw::HandlerMap handlers = AllHandlers();
  for (const auto& path : commands) {
    bool has = handlers.count(path) > 0;
    if (kNotBuilt.count(path)) {
      EXPECT_FALSE(has) << path << " is built now: take it off the not-built list";
    } else {
      EXPECT_TRUE(has) << "no handler for service command \"" << path << "\"";
    }
  }
  for (const auto& [path, handler] : handlers) {
    EXPECT_TRUE(commands.count(path)) << "handler \"" << path << "\" has no service command";
    // A key can be present with an empty handler, which the count above does not notice.
    EXPECT_TRUE(handler) << path;
  }
  for (const auto& path : kNotBuilt) EXPECT_TRUE(commands.count(path)) << path;
}

}  // namespace
}  // namespace services

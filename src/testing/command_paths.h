// For unit tests of a command family: its path constants name the commands
// that run through the service library, and its handler table holds a
// handler for each of them and for nothing else.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>

#include "cmd/families.h"
#include "cmd/service_call.h"
#include "framework/command.h"

namespace testing_support {

inline void ExpectOneHandlerPerPath(const fw::HandlerMap& handlers,
                                    std::initializer_list<const char*> paths) {
  EXPECT_EQ(handlers.size(), paths.size());
  for (const char* path : paths) {
    const fw::Command* command = &cmd::RootCommand();
    std::istringstream words(path);
    for (std::string word; command && words >> word;) command = command->Child(word);
    ASSERT_NE(command, nullptr) << path;
    EXPECT_TRUE(cmd::IsService(command->handler())) << path;
    EXPECT_EQ(handlers.count(path), 1u) << path;
  }
}

}  // namespace testing_support

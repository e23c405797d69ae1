// A command's process inputs and outputs for a test: standard input, output
// and error in memory, and an environment of its own (the process's is never
// read).
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "framework/command.h"

namespace testing_support {

class TestIO {
 public:
  explicit TestIO(std::map<std::string, std::string> vars = {}) : env(std::move(vars)) {
    io.in = &in;
    io.out = &out;
    io.err = &err;
    io.getenv = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  TestIO(const TestIO&) = delete;
  TestIO& operator=(const TestIO&) = delete;

  std::istringstream in;
  std::ostringstream out, err;
  std::map<std::string, std::string> env;
  fw::IO io;
};

}  // namespace testing_support

// For parse tests: a family's parse function run on the words of one command
// line, flags parsed by the real command tree, so that a table of argv
// gives the options or the error text the command would fail with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cmd/families.h"
#include "framework/command.h"

namespace testing_support {

template <typename Options>
struct Parsed {
  std::optional<Options> options;
  std::string error;  // the flag parser's or the parse function's
};

// argv starts with the command path ("robot", "ping", "-r", "x").
template <typename Options>
Parsed<Options> ParseArgv(const std::vector<std::string>& argv,
                          Options (*parse)(const fw::Invocation&)) {
  const fw::Command* cmd = &cmd::RootCommand();
  size_t i = 0;
  for (; i < argv.size(); ++i) {
    const fw::Command* child = cmd->Child(argv[i]);
    if (!child) break;
    cmd = child;
  }
  fw::FlagSet flags = cmd->BuildFlagSet();
  Parsed<Options> out;
  if (auto err = flags.Parse({argv.begin() + static_cast<long>(i), argv.end()})) {
    out.error = *err;
    return out;
  }
  fw::IO io;
  fw::Invocation inv{*cmd, flags, flags.positional(), io};
  try {
    out.options = parse(inv);
  } catch (const base::Error& e) {
    out.error = e.message();
  }
  return out;
}

}  // namespace testing_support

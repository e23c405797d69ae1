// For a command family's parse test: runs one command line the way Execute
// does up to the handler (the tree the family registers or the program's
// whole tree, the command its leading words name, its flags parsed), then the
// family's parse function on it. A flag the parser refuses throws base::UsageError with its text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cmd/families.h"
#include "framework/command.h"

namespace testing_support {

// Walks the words that name a command from root, parses the rest as its
// flags and runs parse on the result.
template <typename Parse>
auto ParseFrom(const fw::Command& root, const std::vector<std::string>& words, Parse parse) {
  const fw::Command* command = &root;
  size_t i = 0;
  while (i < words.size() && command->Child(words[i])) command = command->Child(words[i++]);
  fw::FlagSet flags = command->BuildFlagSet();
  if (auto err = flags.Parse({words.begin() + static_cast<std::ptrdiff_t>(i), words.end()})) {
    throw base::UsageError(*err);
  }
  fw::IO io;
  const fw::Invocation inv{*command, flags, flags.positional(), io};
  return parse(inv);
}

template <typename Parse>
auto ParseLine(void (*add_family)(fw::Command&), const std::vector<std::string>& words,
               Parse parse) {
  fw::Command root("quillmere-cli", "quillmere-cli");
  add_family(root);
  return ParseFrom(root, words, parse);
}

template <typename Options>
struct Parsed {
  std::optional<Options> options;
  std::string error;  // the flag parser's or the parse function's
};

// The same through the program's whole tree; argv starts with the command
// path ("robot", "ping", "-r", "x").
template <typename Options>
Parsed<Options> ParseArgv(const std::vector<std::string>& argv,
                          Options (*parse)(const fw::Invocation&)) {
  Parsed<Options> out;
  try {
    out.options = ParseFrom(cmd::RootCommand(), argv, parse);
  } catch (const base::Error& e) {
    out.error = e.message();
  }
  return out;
}

// The text the command line is refused with, by the flag parser or the
// parse function; "" when it parses.
template <typename Parse>
std::string ParseError(void (*add_family)(fw::Command&), const std::vector<std::string>& words,
                       Parse parse) {
  try {
    ParseLine(add_family, words, parse);
  } catch (const base::Error& e) {
    return e.message();
  }
  return "";
}

// A command line and the text it must be refused with.
struct Refusal {
  std::vector<std::string> words;
  std::function<void(const fw::Invocation&)> parse;
  std::string error;
};

inline void ExpectRefusals(void (*add_family)(fw::Command&), const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(ParseError(add_family, c.words, c.parse), c.error);
  }
}

}  // namespace testing_support

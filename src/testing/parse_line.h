// For a command family's parse test. ExpectParses and ExpectRefusals run a
// table of command lines through fw::Execute on a tree of the family alone,
// with the family's parse function as the handler, so that a line is refused
// by the flag parser, the required-flag check or the parse function as the
// program refuses it. ParseArgv does the same through the program's whole
// tree, up to the flag parser and the parse function.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "cmd/families.h"
#include "framework/command.h"
#include "testing/test_io.h"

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

// Runs the words through fw::Execute on a tree of the family alone, every
// handler replaced: the command the leading words name runs `run`, any other
// fails. Returns "" when `run` ran and returned, else the refusal's text: the
// flag parser's, the required-flag check's or the one `run` threw.
inline std::string ExecuteLine(void (*add_family)(fw::Command&),
                               const std::vector<std::string>& words,
                               const std::function<void(const fw::Invocation&)>& run) {
  fw::Command root("quillmere-cli", "quillmere-cli");
  add_family(root);
  const fw::Command* named = &root;
  for (size_t i = 0; i < words.size() && named->Child(words[i]); ++i)
    named = named->Child(words[i]);
  bool ran = false;
  std::optional<std::string> thrown;
  const fw::Handler handler = [&](fw::Invocation& inv) {
    if (&inv.command != named) {
      thrown = "ran " + inv.command.Path() + " instead of " + named->Path();
      return;
    }
    ran = true;
    try {
      run(inv);
    } catch (const base::Error& e) {
      thrown = e.message();
    }
  };
  // The tree is this function's own and built mutable; Children() hands it out const.
  std::function<void(fw::Command&)> replace = [&](fw::Command& c) {
    if (c.Runnable()) c.Run(handler);
    for (const fw::Command* child : c.Children()) replace(const_cast<fw::Command&>(*child));
  };
  replace(root);

  TestIO t;
  const int status = fw::Execute(root, words, t.io);
  if (thrown) return *thrown;
  if (status == 0 && ran) return "";
  if (status == 0) return "no handler ran; printed: " + t.out.str();
  // Execute's own refusals are one line, "Error: " and the text, then the usage.
  std::string text = t.err.str();
  text = text.substr(0, text.find('\n'));
  const std::string prefix = "Error: ";
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

template <typename Options>
struct Parsed {
  std::optional<Options> options;
  std::string error;  // the flag parser's or the parse function's
};

// One command line through the program's whole tree, its flags parsed and
// then parse run (required flags are not checked); argv starts with the
// command path ("robot", "ping", "-r", "x").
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

// The text the command line is refused with, by the flag parser, the
// required-flag check or the parse function; "" when it parses.
template <typename Parse>
std::string ParseError(void (*add_family)(fw::Command&), const std::vector<std::string>& words,
                       Parse parse) {
  return ExecuteLine(add_family, words, [&](const fw::Invocation& inv) { parse(inv); });
}

// A command line and the options it must parse to.
template <typename Options>
struct Parses {
  std::vector<std::string> words;
  Options want;
};

// Options needs operator==; a row that is refused fails with the refusal's text.
template <typename Options, typename Parse>
void ExpectParses(void (*add_family)(fw::Command&), const std::vector<Parses<Options>>& cases,
                  Parse parse) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::optional<Options> got;
    const std::string error =
        ExecuteLine(add_family, c.words, [&](const fw::Invocation& inv) { got = parse(inv); });
    if (!error.empty()) {
      ADD_FAILURE() << "refused: " << error;
      continue;
    }
    EXPECT_TRUE(*got == c.want);
  }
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

// ota update's command line: its words in order wherever the flag stands,
// and the module type as typed (mapped to the wire's type by the handler).
// The other ota verbs have no flags of their own: their words are counted by
// the handler.
#include "cmd/ota/ota.h"

#include <gtest/gtest.h>

#include "cmd/families.h"
#include "testing/parse_line.h"

namespace cmd::ota {
namespace {

TEST(OtaParse, UpdateKeepsItsWordsInOrder) {
  using Words = std::vector<std::string>;
  testing_support::ExpectParses<UpdateOptions>(
      AddOta,
      {
          {{"ota", "update"}, {{}, ""}},
          {{"ota", "update", "nav", "dev", "main", "pkg", "1.2.3"},
           {{"nav", "dev", "main", "pkg", "1.2.3"}, ""}},
          {{"ota", "update", "-t", "robot", "nav", "dev", "main"},
           {{"nav", "dev", "main"}, "robot"}},
          {{"ota", "update", "nav", "--module-type", "x", "dev", "main"},
           {{"nav", "dev", "main"}, "x"}},
          {{"ota", "update", "nav", "dev", "main", "--module-type=a b"},
           {{"nav", "dev", "main"}, "a b"}},
          {{"ota", "update", "-tcloud", "nav"}, {{"nav"}, "cloud"}},
          // The last of a repeated flag counts.
          {{"ota", "update", "-t", "a", "-t", "b"}, {{}, "b"}},
          // After "--" a word that looks like a flag is a version.
          {{"ota", "update", "-t", "robot", "--", "nav", "dev", "main", "pkg", "-1", "-t"},
           {Words{"nav", "dev", "main", "pkg", "-1", "-t"}, "robot"}},
          // A lone "-" is a word too.
          {{"ota", "update", "nav", "-"}, {{"nav", "-"}, ""}},
      },
      ParseUpdate);
}

TEST(OtaParse, UpdateRefusals) {
  testing_support::ExpectRefusals(
      AddOta,
      {
          {{"ota", "update", "nav", "-t"}, ParseUpdate, "flag needs an argument: 't' in -t"},
          {{"ota", "update", "--module", "x"}, ParseUpdate, "unknown flag: --module"},
          {{"ota", "update", "nav", "dev", "main", "pkg", "-1"},
           ParseUpdate,
           "unknown shorthand flag: '1' in -1"},
      });
}

}  // namespace
}  // namespace cmd::ota

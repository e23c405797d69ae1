/*
 * Exercises a command tree from words to output: flag parsing, error and help texts, the
 * replaceable clock, word completion and the case-blind edit distance. Most tests build a Fixture,
 * hand its Run a list of words, and compare the exit status, the two captured streams and the text
 * the last handler left in seen. The completion tests call CompleteWords directly and compare the
 * text it returns. The handlers capture the Fixture's address, so a Fixture has to stay where it
 * was built. Expected texts are compared literally, so a change of wording or column width in the
 * command code shows up here.
 */
#include "framework/command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "base/error.h"
#include "testing/test_io.h"

namespace fw {
namespace {

// A small tree with every kind of flag, independent of the real commands.
struct Fixture {
  Command root{"app", "app"};
  std::string seen;  // what the last handler saw

  Fixture() {
    Command& grp = root.Sub("grp", "a group", "A group of commands.");
    // Persistent, so leaf accepts it as well, and Required, so "grp leaf" alone fails. Plain "grp"
    // still prints its help without it.
    grp.PersistentFlags().String("id", 'i', "", "Select id").Required();
    // The values serve completion and do not limit parsing: "-t T" is accepted below. "x" lacks
    // the "t-" start of the other two, so completing "t-" must drop it while an empty word lists
    // it.
    grp.PersistentFlags().String("tunnel", 't', "", "Select tunnel").Values({"t-one", "t-two", "x"});
    grp.Sub("leaf", "a leaf").Run([this](Invocation& inv) {
      // The brackets around each argument keep word boundaries visible: two arguments give [a][b],
      // which one argument "a b" could not imitate.
      seen = "id=" + inv.Str("id") + " tunnel=" + inv.Str("tunnel") + " args=";
      for (const auto& a : inv.args) seen += "[" + a + "]";
    });
    Command& typed = root.Sub("typed", "typed flags").Run([this](Invocation& inv) {
      // std::to_string prints a float with six decimals, hence "1.500000" for 1.5 in the expected
      // texts.
      seen = "n=" + std::to_string(inv.Int("num")) + " f=" + std::to_string(inv.Float("ratio")) +
             " b=" + (inv.Bool("yes") ? "1" : "0") + " v=" + (inv.Bool("verbose") ? "1" : "0") +
             " l=";
      // Angle brackets show where a list element ends, so an element that itself contains a comma,
      // <d,e>, differs from two elements <d><e>.
      for (const auto& x : inv.List("list")) seen += "<" + x + ">";
    });
    typed.Flags().Int32("num", 'n', 0, "a number");
    typed.Flags().Float32("ratio", 'r', "a ratio");
    typed.Flags().Bool("yes", 'y', "say yes");
    typed.Flags().Bool("verbose", 'v', "talk");
    typed.Flags().StringSlice("list", 'l', "a list");
    // A shorthand of 0 means no short form, so help leaves that column blank and error texts say
    // "--limit" alone. The default of 20 is there to appear in the help.
    typed.Flags().Int("limit", 0, 20, "a limit");
    typed.Flags().String("key", 'k', "S3", "a key");
    Command& req = root.Sub("req", "required flags").Run([](Invocation&) {});
    // Declared before alpha on purpose of the check below: the error lists "alpha" first, which
    // shows that missing flags are sorted by name and not by declaration.
    req.Flags().String("zeta", 'z', "", "z").Required();
    req.Flags().String("alpha", 'a', "", "a").Required();
    // Two names one letter apart, so that a single typo is close to both and the suggestion list
    // has more than one entry.
    root.Sub("robot", "robot").Run([](Invocation&) {});
    root.Sub("robots", "robots").Run([](Invocation&) {});
    // A plain Error prints its message alone, while the UsageError of the next command gets the
    // "Error: " prefix and the usage text. Both end with status 2.
    root.Sub("fails", "fails").Run([](Invocation&) { throw base::Error("it broke"); });
    root.Sub("usage-fails", "usage").Run([](Invocation&) { throw base::UsageError("bad input"); });
    // Called without a live source, so completion on this tree knows just the fixed values given
    // above.
    AddStandardCommands(root);
  }

  // What one command line produced: the exit status and the text of each stream, kept apart so
  // that tests can require one of them to be empty.
  struct Out {
    int status;
    std::string out, err;
  };
  // Uses new streams and clears seen on each call, so one Fixture can run several command lines
  // and a result holds the output of its own run only. If no handler that writes seen is reached,
  // seen stays empty.
  Out Run(std::vector<std::string> args) {
    testing_support::TestIO t;
    seen.clear();
    int st = Execute(root, args, t.io);
    return {st, t.out.str(), t.err.str()};
  }
};

TEST(Execute, FlagsParseInEveryWrittenForm) {
  struct Case {
    std::vector<std::string> args;
    std::string seen;
  };
  // The less obvious rules: a flag that needs a value takes the next word even if it looks like a
  // flag ("-i -t" gives id "-t"), "--" turns the rest into arguments, and 0x10 is read as 16. A
  // list flag adds up over its uses and splits like CSV, so "a,b", "c" and "\"d,e\",f" give five
  // elements, while an empty value gives none.
  const Case cases[] = {
      {{"grp", "leaf", "--id", "X"}, "id=X tunnel= args="},
      {{"grp", "leaf", "--id=X"}, "id=X tunnel= args="},
      {{"grp", "leaf", "-i", "X"}, "id=X tunnel= args="},
      {{"grp", "leaf", "-iX"}, "id=X tunnel= args="},
      {{"grp", "leaf", "-i=X"}, "id=X tunnel= args="},
      {{"grp", "-i", "X", "leaf"}, "id=X tunnel= args="},
      {{"--id", "X", "grp", "leaf"}, "id=X tunnel= args="},
      {{"grp", "leaf", "-i", "", "-t", "T"}, "id= tunnel=T args="},
      {{"grp", "leaf", "a", "-i", "X", "b"}, "id=X tunnel= args=[a][b]"},
      {{"grp", "leaf", "-i", "X", "--", "-t", "leaf"}, "id=X tunnel= args=[-t][leaf]"},
      {{"grp", "leaf", "-i", "-t"}, "id=-t tunnel= args="},
      {{"typed", "-n", "0x10", "--ratio=1.5", "-yv"}, "n=16 f=1.500000 b=1 v=1 l="},
      {{"typed", "--yes=false", "-n-3"}, "n=-3 f=0.000000 b=0 v=0 l="},
      {{"typed", "-l", "a,b", "--list", "c", "-l", "\"d,e\",f"}, "n=0 f=0.000000 b=0 v=0 l=<a><b><c><d,e><f>"},
      {{"typed", "-l", ""}, "n=0 f=0.000000 b=0 v=0 l="},
  };
  for (const auto& c : cases) {
    // A new tree per case, so no flag value can carry over from the case before.
    Fixture f;
    auto r = f.Run(c.args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(f.seen, c.seen) << testing::PrintToString(c.args);
  }
}

TEST(Execute, ParseErrorsAreReportedWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // In "-yx" the y is accepted first, so the message quotes just the part still unread, "-x".
  // 99999999999 is well formed but does not fit 32 bits, and therefore reports a range error
  // instead of a syntax error.
  const Case cases[] = {
      {{"typed", "--nosuch"}, "Error: unknown flag: --nosuch"},
      {{"typed", "-x"}, "Error: unknown shorthand flag: 'x' in -x"},
      {{"typed", "-yx"}, "Error: unknown shorthand flag: 'x' in -x"},
      {{"typed", "--num"}, "Error: flag needs an argument: --num"},
      {{"typed", "-n"}, "Error: flag needs an argument: 'n' in -n"},
      {{"typed", "---x"}, "Error: bad flag syntax: ---x"},
      {{"typed", "--num", "x"},
       "Error: invalid argument \"x\" for \"-n, --num\" flag: strconv.ParseInt: parsing \"x\": "
       "invalid syntax"},
      {{"typed", "--num", "99999999999"},
       "Error: invalid argument \"99999999999\" for \"-n, --num\" flag: strconv.ParseInt: parsing "
       "\"99999999999\": value out of range"},
      {{"typed", "--ratio", "abc"},
       "Error: invalid argument \"abc\" for \"-r, --ratio\" flag: strconv.ParseFloat: parsing "
       "\"abc\": invalid syntax"},
      {{"typed", "--limit=1.5"},
       "Error: invalid argument \"1.5\" for \"--limit\" flag: strconv.ParseInt: parsing \"1.5\": "
       "invalid syntax"},
      {{"typed", "--yes=maybe"},
       "Error: invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing "
       "\"maybe\": invalid syntax"},
      {{"typed", "-l", "a\"b"},
       "Error: invalid argument \"a\\\"b\" for \"-l, --list\" flag: parse error on line 1, column "
       "2: bare \" in non-quoted-field"},
      {{"req"}, "Error: required flag(s) \"alpha\", \"zeta\" not set"},
      {{"req", "-z", "1"}, "Error: required flag(s) \"alpha\" not set"},
      {{"grp", "leaf"}, "Error: required flag(s) \"id\" not set"},
      {{"usage-fails"}, "Error: bad input"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.Run(c.args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
    // Errors and the usage that follows them go to the error stream alone, so a caller that pipes
    // the output receives nothing.
    EXPECT_EQ(r.out, "");
    // Compares up to the first newline; the usage text after it differs per command and is only
    // checked for its heading.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line) << testing::PrintToString(c.args);
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos) << r.err;
    // The usage is followed by one blank line.
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n");
  }
}

TEST(IO, ClockIsTheSystemClockUnlessReplaced) {
  using std::chrono::system_clock;
  IO io;
  auto before = system_clock::now();
  auto t = io.Now();
  // Less-or-equal, because two readings of the clock may fall on the same tick.
  EXPECT_LE(before, t);
  EXPECT_LE(t, system_clock::now());
  // A fixed moment makes an exact comparison possible, which a running clock would not allow.
  const system_clock::time_point pinned(std::chrono::seconds(1741129567));
  io.clock = [pinned] { return pinned; };
  EXPECT_EQ(io.Now(), pinned);
  io.clock = nullptr;  // an emptied clock still tells the time
  EXPECT_LE(before, io.Now());
}

TEST(Execute, HandlerFailurePrintsMessageAlone) {
  Fixture f;
  auto r = f.Run({"fails"});
  EXPECT_EQ(r.status, 2);
  // Equality on the whole stream proves that neither an "Error: " prefix nor the usage is added.
  EXPECT_EQ(r.err, "it broke\n");
}

TEST(Execute, UnknownCommandOfRootSuggestsCloseNames) {
  struct Case {
    std::string word;
    std::string err;
  };
  // Suggestions ignore case and are not ordered by closeness: "robts" is one edit from robots and
  // two from robot, yet robot comes first. "tpyed" has two swapped letters and still finds typed;
  // "nosuch" is near nothing, so the "Did you mean" block is left out.
  const Case cases[] = {
      {"nosuch", "Error: unknown command \"nosuch\" for \"app\"\nRun 'app --help' for usage.\n"},
      {"robts",
       "Error: unknown command \"robts\" for \"app\"\n\nDid you mean this?\n\trobot\n\trobots\n\n"
       "Run 'app --help' for usage.\n"},
      {"ROBO", "Error: unknown command \"ROBO\" for \"app\"\n\nDid you mean this?\n\trobot\n\trobots\n\n"
              "Run 'app --help' for usage.\n"},
      {"tpyed",
       "Error: unknown command \"tpyed\" for \"app\"\n\nDid you mean this?\n\ttyped\n\nRun 'app "
       "--help' for usage.\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.Run({c.word});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Execute, HelpIsNoFailure) {
  Fixture f;
  // The flags inherited from grp stand under "Global Flags" here, whereas the help of grp itself
  // lists them under "Flags".
  const std::string leaf_help =
      "a leaf\n\n"
      "Usage:\n"
      "  app grp leaf [flags]\n\n"
      "Flags:\n"
      "  -h, --help   help for leaf\n\n"
      "Global Flags:\n"
      "  -i, --id string       Select id\n"
      "  -t, --tunnel string   Select tunnel\n";
  // The required --id is absent in these lines, so asking for help has to win over that check.
  // "-h" before "leaf" still shows the help of leaf, as the whole command path is read first. The
  // first element names its type because bare nested braces give the loop nothing to deduce from.
  for (auto args : {std::vector<std::string>{"grp", "leaf", "-h"},
                    {"grp", "leaf", "--help"},
                    {"help", "grp", "leaf"},
                    {"grp", "-h", "leaf"}}) {
    auto r = f.Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, leaf_help) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  const std::string group_help =
      "A group of commands.\n\n"
      "Usage:\n"
      "  app grp [command]\n\n"
      "Available Commands:\n"
      "  leaf        a leaf\n\n"
      "Flags:\n"
      "  -h, --help            help for grp\n"
      "  -i, --id string       Select id\n"
      "  -t, --tunnel string   Select tunnel\n\n"
      "Use \"app grp [command] --help\" for more information about a command.\n";
  // An unknown word below a group prints the group's help with status 0, unlike an unknown word
  // directly below the root, which is an error with status 2.
  for (auto args : {std::vector<std::string>{"grp"}, {"grp", "nosuch", "words"}}) {
    auto r = f.Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, group_help) << testing::PrintToString(args);
  }
}

TEST(Execute, HelpShowsTypesAndNonZeroDefaults) {
  Fixture f;
  // A default appears only when it is not the zero value: 20 and "S3" are shown, the 0 of num is
  // not. Strings are quoted, booleans carry no type word, and the flags are sorted by long name
  // although num was declared first.
  auto r = f.Run({"typed", "--help"});
  EXPECT_EQ(r.out,
            "typed flags\n\n"
            "Usage:\n"
            "  app typed [flags]\n\n"
            "Flags:\n"
            "  -h, --help            help for typed\n"
            "  -k, --key string      a key (default \"S3\")\n"
            "      --limit int       a limit (default 20)\n"
            "  -l, --list strings    a list\n"
            "  -n, --num int32       a number\n"
            "  -r, --ratio float32   a ratio\n"
            "  -v, --verbose         talk\n"
            "  -y, --yes             say yes\n");
}

TEST(Execute, RootHelpListsHelpButHidesTheCompletionHelper) {
  Fixture f;
  // An empty command line prints the root's help as a success.
  auto r = f.Run({});
  EXPECT_EQ(r.status, 0);
  // The leading newline and two spaces tie the match to the start of a list entry, so the same
  // words elsewhere in the text would not pass.
  EXPECT_NE(r.out.find("\n  help        Help about any command\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  completion  Generate the autocompletion script"), std::string::npos);
  EXPECT_EQ(r.out.find("__complete"), std::string::npos);
  auto t = TreeText(f.root);
  EXPECT_EQ(t.find("__complete"), std::string::npos);
  // The tree text folds the four shells into one bracketed list after their parent.
  EXPECT_NE(t.find("     completion [bash fish powershell zsh]\n"), std::string::npos) << t;
}

// Values from the platform: what the query carries (the flags typed so far,
// in every written form) and how the typed word picks among the answers.
TEST(Complete, AsksTheLiveSourceForMarkedFlags) {
  // Has its own tree because it needs flags marked Live. Neither flag is required, and no standard
  // commands are added, since CompleteWords is called directly.
  Command root{"app", "app"};
  Command& grp = root.Sub("grp", "a group");
  grp.PersistentFlags().String("id", 'i', "", "Select id").Live("ids");
  grp.PersistentFlags().String("tunnel", 't', "", "Select tunnel").Live("tunnels");
  grp.Sub("leaf", "a leaf").Run([](Invocation&) {});
  std::vector<LiveQuery> asked;
  // Records each query before answering, so the loop below can check both how often the source was
  // asked and what it was told.
  LiveSource live = [&asked](const LiveQuery& q, const IO&) {
    asked.push_back(q);
    // "Kitchen" and "kiosk" share "ki" when case is ignored, which gives an ambiguous name, and
    // "77" has no description at all.
    if (q.kind == "ids") return std::string("0a1b\tKitchen\n0a2c\tkiosk\n9f00\tLobby\n77\n");
    std::string lines;
    // at() throws if the id typed earlier was not passed on; the completion code would swallow
    // that and the case would fail for want of its candidate.
    AppendCandidate(lines, "t1", "for " + q.given.at("id"));
    return lines;
  };
  struct Case {
    std::vector<std::string> words;
    std::string want;
    std::map<std::string, std::string> given;
  };
  // The flag under the cursor is not part of the expected map: "-i" with its value still being
  // typed gives an empty one. A value match wins over a name match, so "0a" finds two ids while
  // "lob" finds 9f00 through "Lobby". For "--id=lob" the flag text stays in front of the answer.
  const Case cases[] = {
      {{"grp", "leaf", "-i", ""}, "0a1b\tKitchen\n0a2c\tkiosk\n9f00\tLobby\n77\n:4\n", {}},
      {{"grp", "leaf", "--id", "0a"}, "0a1b\tKitchen\n0a2c\tkiosk\n:4\n", {}},
      {{"grp", "leaf", "--id=0a"}, "--id=0a1b\tKitchen\n--id=0a2c\tkiosk\n:4\n", {}},
      {{"grp", "leaf", "--id=lob"}, "--id=9f00\tLobby\n:4\n", {}},
      {{"grp", "leaf", "-i", "lob"}, "9f00\tLobby\n:4\n", {}},  // by name
      {{"grp", "leaf", "-i", "KITC"}, "0a1b\tKitchen\n:4\n", {}},
      {{"grp", "leaf", "-i", "ki"}, ":4\n", {}},  // two names: neither

      {{"grp", "leaf", "-i", "zz"}, ":4\n", {}},
      {{"grp", "-i", "R1", "leaf", "-t", ""}, "t1\tfor R1\n:4\n", {{"id", "R1"}}},
      {{"grp", "--id=R2", "leaf", "-t", ""}, "t1\tfor R2\n:4\n", {{"id", "R2"}}},
      {{"grp", "-iR3", "leaf", "--tunnel", ""}, "t1\tfor R3\n:4\n", {{"id", "R3"}}},
      {{"grp", "-i=R4", "leaf", "-t", "t"}, "t1\tfor R4\n:4\n", {{"id", "R4"}}},
  };
  for (const auto& c : cases) {
    asked.clear();
    EXPECT_EQ(CompleteWords(root, c.words, live), c.want) << testing::PrintToString(c.words);
    // Stops the test here on a mismatch, because the next line reads asked[0]. One query per
    // completion also means that the search by name reuses the answer already fetched.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].given, c.given) << testing::PrintToString(c.words);
  }
  // A source that fails, or none at all, offers nothing and no file names.
  LiveSource broken = [](const LiveQuery&, const IO&) -> std::string { throw base::Error("unreachable"); };
  EXPECT_EQ(CompleteWords(root, {"grp", "leaf", "-i", ""}, broken), ":4\n");
  EXPECT_EQ(CompleteWords(root, {"grp", "leaf", "-i", ""}), ":4\n");
  // Completing commands and other flags never asks the platform.
  asked.clear();
  // The cursor is on a command word; "-i R" before it is complete, so no value has to be looked
  // up.
  EXPECT_EQ(CompleteWords(root, {"grp", "-i", "R", "le"}, live), "leaf\ta leaf\n:4\n");
  EXPECT_TRUE(asked.empty());
}

TEST(Execute, HelpOfUnknownTopic) {
  Fixture f;
  auto r = f.Run({"help", "nosuch"});
  // An unknown topic is reported on the error stream but does not count as a failure.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Unknown help topic [`nosuch`]");
}

TEST(Complete, OffersCommandsFlagsAndFiles) {
  Fixture f;
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // ":0" lets the shell offer file names, ":4" forbids it. --id has neither fixed nor live values
  // here, so anything might fit, files included; the same goes for the arguments of leaf. A lone
  // "=" under the cursor is itself replaced by the shell, so the candidates repeat it: "=t-one".
  const Case cases[] = {
      {{"ro"}, "robot\trobot\nrobots\trobots\n:4\n"},
      {{"grp", ""}, "leaf\ta leaf\n:4\n"},
      {{"grp", "leaf", "--t"}, "--tunnel\tSelect tunnel\n:4\n"},
      {{"grp", "-i", "X", "leaf", "--i"}, "--id\tSelect id\n:4\n"},
      {{"grp", "leaf", "--id", ""}, ":0\n"},
      {{"grp", "leaf", "--tunnel", "t-"}, "t-one\nt-two\n:4\n"},
      {{"grp", "leaf", "-t", ""}, "t-one\nt-two\nx\n:4\n"},
      // "--name=value" as one word, or as bash alone splits it.
      {{"grp", "leaf", "--tunnel=t-"}, "--tunnel=t-one\n--tunnel=t-two\n:4\n"},
      {{"grp", "leaf", "--tunnel", "=", "t-"}, "t-one\nt-two\n:4\n"},
      {{"grp", "leaf", "--tunnel", "="}, "=t-one\n=t-two\n=x\n:4\n"},
      {{"grp", "leaf", "--nosuch=x"}, ":0\n"},
      {{"grp", "leaf", ""}, ":0\n"},
      {{"help", "gr"}, "grp\ta group\n:4\n"},
      {{"completion", "b"}, "bash\tGenerate the autocompletion script for bash\n:4\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompleteWords(f.root, c.words), c.want) << testing::PrintToString(c.words);
  }
  // Through the command line, with flags that the root does not know.
  auto r = f.Run({"__complete", "grp", "-i", "X", "le"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "leaf\ta leaf\n:4\n");
}

TEST(EditDistance, IgnoresCase) {
  // Two edits, for example "t" to "o" and "s" to "t". The empty word below costs one insertion per
  // letter, hence 3.
  EXPECT_EQ(EditDistanceFold("robts", "robot"), 2);
  EXPECT_EQ(EditDistanceFold("ROBOT", "robot"), 0);
  EXPECT_EQ(EditDistanceFold("", "abc"), 3);
}

}  // namespace
}  // namespace fw

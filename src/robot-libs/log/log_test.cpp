/*
 * Tests the logger at two levels: separate Logger objects with a stopped clock and in-memory
 * streams, whose full lines can be compared, and the free functions that go through the
 * process-wide logger. For the latter the time and the starting number are not fixed, so lines are
 * parsed and only the text from the level on, and the distance between numbers, are compared.
 * Fixtures set the streams up before each test, and the global one puts standard error back
 * afterwards.
 */
#include "robot-libs/log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/scoped_tz.h"

namespace robotlibs::log {
namespace {

using std::chrono::system_clock;

// 2023-11-14 22:13:20 UTC, 06:13:20 the next day in the zone of the tests.
const system_clock::time_point kNoon = system_clock::from_time_t(1700000000);

// Runs with a fixed local zone of UTC+8 (a POSIX rule, no zone files needed),
// so that local time is told apart from UTC.
class LocalZone : public ::testing::Test {
 protected:
  // POSIX counts offsets west of Greenwich as positive, so -8 means eight hours ahead of UTC.
  testing_support::ScopedTz tz_{"CST-8"};
};

using FormatLocalTimeTest = LocalZone;

// The cases cover no fraction at all, zeros trimmed at the end but kept in front (1 ns), and the
// largest fraction. Going back seven hours from 06:13:20 also crosses midnight, so the date must
// change with the hour.
TEST_F(FormatLocalTimeTest, TrimsTrailingZerosOfTheNanoseconds) {
  struct {
    std::chrono::nanoseconds offset;
    const char* want;
  } cases[] = {
      {std::chrono::nanoseconds(0), "2023-11-15 06:13:20"},
      {std::chrono::milliseconds(120), "2023-11-15 06:13:20.12"},
      {std::chrono::nanoseconds(1), "2023-11-15 06:13:20.000000001"},
      {std::chrono::nanoseconds(999999999), "2023-11-15 06:13:20.999999999"},
      {std::chrono::hours(-7), "2023-11-14 23:13:20"},
  };
  for (const auto& c : cases) {
    // The clock's tick may be coarser than a nanosecond, and such a conversion has to be spelled
    // out.
    EXPECT_EQ(FormatLocalTime(kNoon + std::chrono::duration_cast<system_clock::duration>(c.offset)),
              c.want);
  }
}

// A logger writing to a buffer, its clock stopped at kNoon + 120 ms.
class LoggerTest : public LocalZone {
 protected:
  void SetUp() override {
    LocalZone::SetUp();
    logger.SetOutput(&out);
    logger.SetErrorOutput(err);
    // With the clock stopped, every line starts with "2023-11-15 06:13:20.12", so expected output
    // can be written out in full.
    logger.SetFormatter(
        std::make_unique<CustomFormatter>([] { return kNoon + std::chrono::milliseconds(120); }));
  }

  Logger logger;
  std::ostringstream out;
  std::ostringstream err;
};

// Dropped entries never reach the formatter, which owns the counter; the error after them is
// therefore number 2.
TEST_F(LoggerTest, NumbersLinesFromOneSkippingDroppedEntries) {
  logger.Log(Level::Info, "first", {{"CODE_FILE", "src/cmd/robot/ping.cpp"}, {"CODE_LINE", "42"}});
  logger.Log(Level::Debug, "not shown");
  logger.Log(Level::Trace, "not shown either");
  logger.Log(Level::Error, "second");
  EXPECT_EQ(out.str(),
            "2023-11-15 06:13:20.12 1 [INFO] first src/cmd/robot/ping.cpp:42\n"
            "2023-11-15 06:13:20.12 2 [ERROR] second\n");
}

// Each entry has one half of the location, so neither prints any of it, and the "user" field does
// not show in the line. The message's own newline is kept and the format adds another, hence the
// blank line.
TEST_F(LoggerTest, WritesLocationOnlyWhenBothFieldsAreThere) {
  logger.Log(Level::Info, "  kept as is \n", {{"CODE_FILE", "a.cpp"}, {"user", "x"}});
  logger.Log(Level::Info, "m", {{"CODE_LINE", "3"}, {"user", "x"}});
  EXPECT_EQ(out.str(),
            "2023-11-15 06:13:20.12 1 [INFO]   kept as is \n\n"
            "2023-11-15 06:13:20.12 2 [INFO] m\n");
}

TEST_F(LoggerTest, LevelTexts) {
  // Trace has the highest value, so this threshold lets all seven levels through.
  logger.SetLevel(Level::Trace);
  const std::pair<Level, const char*> cases[] = {
      {Level::Panic, "PANIC"}, {Level::Fatal, "FATAL"}, {Level::Error, "ERROR"},
      {Level::Warn, "WARN"},   {Level::Info, "INFO"},   {Level::Debug, "DEBUG"},
      {Level::Trace, "TRACE"},
  };
  std::string want;
  int n = 0;
  for (const auto& [level, text] : cases) {
    logger.Log(level, "m");
    want += "2023-11-15 06:13:20.12 " + std::to_string(++n) + " [" + text + "] m\n";
  }
  EXPECT_EQ(out.str(), want);
  // The enum has a fixed underlying type, so a value without an enumerator is still a valid Level.
  EXPECT_EQ(LevelText(static_cast<Level>(42)), "UNKNOWN");
}

// The line shown later is number 1 because Log returns before formatting when the output is null.
TEST_F(LoggerTest, DiscardsLinesWithoutOutput) {
  logger.SetOutput(nullptr);
  logger.Log(Level::Info, "gone");
  logger.SetOutput(&out);
  logger.Log(Level::Info, "shown");
  EXPECT_EQ(out.str(), "2023-11-15 06:13:20.12 1 [INFO] shown\n");
}

// Notes the message before throwing, so a test can tell that the hook was reached. The vector is
// borrowed and must outlive the last entry fired.
struct FailingHook : Hook {
  std::vector<std::string>* seen;
  explicit FailingHook(std::vector<std::string>* s) : seen(s) {}
  void Fire(const Entry& e) override {
    seen->push_back(e.message);
    throw base::Error("socket gone");
  }
};

// Two entries pass the threshold, giving two complaints on the error stream and two normal lines
// on the output. The debug entry appears in none of the three records.
TEST_F(LoggerTest, ReportsHookFailuresAndGoesOn) {
  std::vector<std::string> seen;
  logger.AddHook(std::make_unique<FailingHook>(&seen));
  logger.Log(Level::Warn, "one");
  logger.Log(Level::Debug, "dropped before the hook");
  logger.Log(Level::Info, "two");
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(err.str(), "Failed to fire hook: socket gone\nFailed to fire hook: socket gone\n");
  EXPECT_EQ(out.str(),
            "2023-11-15 06:13:20.12 1 [WARN] one\n"
            "2023-11-15 06:13:20.12 2 [INFO] two\n");
}

struct RecordingHook : Hook {
  std::vector<std::string>* seen;
  explicit RecordingHook(std::vector<std::string>* s) : seen(s) {}
  void Fire(const Entry& e) override { seen->push_back(e.message); }
};

// A message above the bound reaches the line and the journal cut, never
// whole, and says how much was cut; a cut never splits a character.
TEST_F(LoggerTest, CutsLongMessagesAndSaysHowMuch) {
  const std::string at_bound(kMaxMessage, 'a');
  const std::string e_acute = "\xc3\xa9";  // two bytes
  // The third message has 8 + 1048576 = 1048584 bytes; keeping 65536 leaves 983048 to report.
  struct Case {
    std::string message, want;
  } cases[] = {
      {at_bound, at_bound},
      {at_bound + "b", at_bound + "... [1 bytes cut]"},
      {"pois is " + std::string(1u << 20, 'n'),
       "pois is " + std::string(kMaxMessage - 8, 'n') + "... [983048 bytes cut]"},
      // The bound falls inside the é: it goes whole into the cut part.
      {std::string(kMaxMessage - 1, 'a') + e_acute,
       std::string(kMaxMessage - 1, 'a') + "... [2 bytes cut]"},
  };
  for (const auto& c : cases) {
    out.str("");
    std::vector<std::string> seen;
    // A new logger for each case restarts the numbering at 1 and drops the previous case's hook.
    // It is declared after the vector its hook points to, so it is destroyed first.
    Logger l;
    l.SetOutput(&out);
    l.SetFormatter(std::make_unique<CustomFormatter>([] { return kNoon; }));
    l.AddHook(std::make_unique<RecordingHook>(&seen));
    l.Log(Level::Info, c.message, {{"CODE_FILE", "a.cpp"}, {"CODE_LINE", "7"}});
    // Stops here if the hook did not run exactly once, since seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing strings of 64 KiB; the size and
    // the last 40 bytes, where the cut note stands, are shown instead.
    EXPECT_TRUE(seen[0] == c.want)
        << seen[0].size() << " bytes: " << seen[0].substr(seen[0].size() - 40);
    EXPECT_TRUE(out.str() == "2023-11-15 06:13:20 1 [INFO] " + c.want + " a.cpp:7\n")
        << out.str().size();
  }
}

TEST_F(LoggerTest, ConcurrentLinesStayWholeWithDistinctNumbers) {
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        logger.Log(Level::Info, Sprintf("thread %d line %d", t, i),
                   {{"CODE_FILE", "f.cpp"}, {"CODE_LINE", "1"}});
      }
    });
  }
  // The buffer is read without the logger's lock, so all writers must have finished.
  for (auto& th : threads) th.join();

  const std::regex line(
      R"(2023-11-15 06:13:20\.12 (\d+) \[INFO\] thread (\d+) line (\d+) f\.cpp:1)");
  std::set<int> numbers;
  std::set<std::pair<int, int>> messages;
  std::istringstream in(out.str());
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    // The whole line has to match, so two lines mixed together fail here, before the captures are
    // read.
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    numbers.insert(std::stoi(m[1]));
    messages.insert({std::stoi(m[2]), std::stoi(m[3])});
  }
  // 8 threads of 200 lines make 1600. That many distinct numbers with lowest 1 and highest 1600
  // leave no gap, and as many distinct thread and line pairs show that no message was lost.
  ASSERT_EQ(numbers.size(), size_t{kThreads * kLines});
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kThreads * kLines);
  EXPECT_EQ(messages.size(), size_t{kThreads * kLines});
}

TEST(SourcePath, DropsTheSourceTreePrefix) {
  EXPECT_EQ(SourcePath(__FILE__), "src/robot-libs/log/log_test.cpp");
  EXPECT_EQ(SourcePath("/elsewhere/x.cpp"), "/elsewhere/x.cpp");
  EXPECT_EQ(SourcePath("src/x.cpp"), "src/x.cpp");
  // Both leading "../" steps are removed, not just the first.
  EXPECT_EQ(SourcePath("../../src/cmd/robot/robot_rpc.cpp"), "src/cmd/robot/robot_rpc.cpp");
}

// The free functions log through the process-wide logger; its lines are
// caught here. Its counter runs across tests, so numbers are compared with
// each other.
class GlobalLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { GetLogger().SetOutput(&out); }
  // The process-wide logger outlives this fixture, so it must not keep pointing at the fixture's
  // buffer.
  void TearDown() override { GetLogger().SetOutput(&std::cerr); }

  struct Line {
    int number;
    std::string rest;  // from the level on
  };
  // The fraction is optional because the real clock can land on a whole second. Group 2 is the
  // number and group 3 the rest; a line that does not fit is recorded as a failure and skipped.
  std::vector<Line> Lines() const {
    static const std::regex re(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? (\d+) (.*))");
    std::vector<Line> lines;
    std::istringstream in(out.str());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (!std::regex_match(text, m, re)) {
        ADD_FAILURE() << "malformed line: " << text;
        continue;
      }
      lines.push_back({std::stoi(m[2]), m[3]});
    }
    return lines;
  }
  static std::string Here(int line) {
    return "src/robot-libs/log/log_test.cpp:" + std::to_string(line);
  }

  std::ostringstream out;
};

TEST_F(GlobalLoggerTest, OperationsLogTheirLevelMessageAndCallerLocation) {
  // Expected locations are counted from this line, so the six calls must follow it directly, one
  // per line, with nothing put between them.
  const int base = __LINE__;
  Printf("printf %d", 1);                   // base + 1
  Debugf("debug %s", "dropped");            // base + 2
  Infof("infof %s", "two");                 // base + 3
  Errorf("errorf %v", base::Error("cause"));  // base + 4
  Println("println", 4, 2.5);               // base + 5
  Println();                                // base + 6

  const auto lines = Lines();
  // Six calls give five lines, since the debug one is below the default threshold.
  ASSERT_EQ(lines.size(), 5u);
  const std::string want[] = {
      "[INFO] printf 1 " + Here(base + 1),
      "[INFO] infof two " + Here(base + 3),
      "[ERROR] errorf cause " + Here(base + 4),
      "[INFO] println 4 2.5 " + Here(base + 5),
      "[INFO]  " + Here(base + 6),
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rest, want[i]);
    // Numbers must follow on from the first line caught, so the dropped debug call left no gap.
    EXPECT_EQ(lines[i].number, lines[0].number + static_cast<int>(i));
  }
}

TEST_F(GlobalLoggerTest, PanicfWritesItsLineThenFails) {
  // The offset of 2 points at the Panicf call and has to change if lines are added before it.
  const int line = __LINE__ + 2;
  try {
    Panicf("cannot go on: %s", "broken");
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "cannot go on: broken");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rest, "[PANIC] cannot go on: broken " + Here(line));
  }
}

TEST(GetLogger, RacingThreadsGetTheSameLogger) {
  // Each thread writes only its own element, and the elements are compared after the joins, so the
  // vector needs no lock.
  std::vector<Logger*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &GetLogger(); });
  for (auto& t : threads) t.join();
  for (Logger* l : seen) EXPECT_EQ(l, seen[0]);
}

}  // namespace
}  // namespace robotlibs::log

// Runs one invocation of the tool twice against the sandbox, without and with
// the request trace (QUILLMERE_DEBUG=api), and checks that the trace changes
// nothing but standard error: the same output, the same exit status, and the
// same standard error once the trace lines are taken out.
//
// Each run has a HOME of its own and a tag ("u" untraced, "t" traced) of the
// same length, so commands that make things name them per run and tables keep
// their widths; what a run made or found is kept in its variables, written
// back as {name} before the two runs are compared.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace parity {

using Vars = std::map<std::string, std::string>;

inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// {name} written out with the run's value.
inline std::string Substitute(std::string s, const Vars& vars) {
  for (const auto& [k, v] : vars) s = Replace(s, "{" + k + "}", v);
  return s;
}

// One run of an invocation: its HOME (also its working folder), its tag and
// what its setup made or found.
struct RunState {
  std::string tag;
  std::unique_ptr<e2e::TempDir> home = std::make_unique<e2e::TempDir>();
  Vars vars;
  e2e::Options opts;  // untraced; the traced run adds QUILLMERE_DEBUG

  // Runs a setup command, untraced, and fails the test when it fails.
  e2e::Result Setup(const std::vector<std::string>& args) {
    std::vector<std::string> real;
    for (const auto& a : args) real.push_back(Substitute(a, vars));
    auto r = e2e::Cli(real, opts);
    EXPECT_EQ(r.status, 0) << "setup " << ::testing::PrintToString(args) << ": " << r.err;
    return r;
  }
  void Write(const std::string& rel, const std::string& content) { home->Write(rel, content); }
};

struct Case {
  std::vector<std::string> args;  // {name} stands for a variable of the run
  std::string env = "STAGING1";
  // Brings the sandbox (and the run's HOME) to the state the invocation
  // expects; runs before each of the two runs.
  std::function<void(RunState&)> setup = {};
  // Takes what the run printed into its variables (a new record's id).
  std::function<void(const e2e::Result&, Vars&)> capture = {};
  bool requests = true;  // the invocation makes at least one request
  bool fresh_ids = false;  // it prints ids it just made: compare them as <uuid>
  std::string input = {};
  std::string deploy_extra = {};  // lines added to the deployment settings
  // Runs the tool another way (a login answering a prompt) instead of args.
  std::function<e2e::Result(RunState&)> custom = {};
  std::function<std::string(std::string)> mask = {};  // what differs by nature in both streams
  std::string name = {};  // for messages; the arguments when empty
  // It prints what both runs made (a listing): compare as printed.
  bool as_printed = false;
};

// The start of a long standard error, for a failure's message.
inline std::string Head(const std::string& s) {
  return s.size() <= 3000 ? s : s.substr(0, 3000) + "\n[" + std::to_string(s.size()) + " bytes]";
}

inline bool IsTraceLine(const std::string& line) { return line.rfind("[api +", 0) == 0; }

// Standard error without its trace lines; counts the trace lines that start
// and end a request.
inline std::string WithoutTrace(const std::string& err, int* traced, int* starts, int* ends) {
  static const std::regex kStart(R"(^\[api \+\d+\.\d{6}s\] (grpc|http|sql) start .*)");
  static const std::regex kEnd(R"(^\[api \+\d+\.\d{6}s\] (grpc|http|sql) end .*)");
  std::string out;
  std::istringstream in(err);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (IsTraceLine(line)) {
      ++*traced;
      if (std::regex_match(line, kStart)) ++*starts;
      if (std::regex_match(line, kEnd)) ++*ends;
      continue;
    }
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  // getline drops the last line break: put it back when there was one.
  if (!out.empty() && !err.empty() && err.back() == '\n') out += '\n';
  return out;
}

// Log lines start with the local time; durations (a ping's round trip) are
// the clock's. Neither can agree between two runs.
inline std::string MaskClock(std::string err) {
  static const std::regex kStamp(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? )");
  static const std::regex kDuration(R"(\b\d+(\.\d+)?(ns|µs|us|ms|s)\b)");
  err = std::regex_replace(err, kStamp, "$1<time> ");
  return std::regex_replace(err, kDuration, "<duration>");
}

inline std::string MaskIds(const std::string& s) {
  static const std::regex kUuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  return std::regex_replace(s, kUuid, "<uuid>");
}

// Runs the cases in order, each untraced then traced, the untraced runs of
// all cases seeing what earlier untraced runs made and the traced ones what
// earlier traced runs made. base(env, home) gives a run's options.
class Runner {
 public:
  using OptionsFor = std::function<e2e::Options(const std::string& env, const e2e::TempDir& home)>;
  Runner(OptionsFor base, std::string deployment) : base_(std::move(base)), deployment_(std::move(deployment)) {}

  void Check(const Case& c) {
    std::string what = c.name.empty() ? ::testing::PrintToString(c.args) : c.name;
    SCOPED_TRACE(what);
    RunState runs[2];
    e2e::Result results[2];
    for (int i = 0; i < 2; ++i) {
      RunState& run = runs[i];
      run.tag = i == 0 ? "u" : "t";
      run.vars = kept_[i];
      run.vars["run"] = prefix_ + run.tag;
      run.opts = base_(c.env, *run.home);
      run.opts.cwd = run.home->path();
      if (!c.deploy_extra.empty()) {
        run.opts.env["QUILLMERE_DEPLOYMENT"] =
            run.home->Write("deployment.yaml", e2e::Slurp(deployment_) + c.deploy_extra);
      }
      if (c.setup) c.setup(run);
      e2e::Options o = run.opts;
      o.input = c.input;
      if (i == 1) o.env["QUILLMERE_DEBUG"] = "api";
      if (c.custom) {
        e2e::Options saved = run.opts;
        run.opts = o;
        results[i] = c.custom(run);
        run.opts = saved;
      } else {
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(Substitute(a, run.vars));
        results[i] = e2e::Cli(args, o);
      }
      if (c.capture) c.capture(results[i], run.vars);
      kept_[i] = run.vars;
    }
    const e2e::Result& plain = results[0];
    const e2e::Result& traced = results[1];
    EXPECT_EQ(traced.status, plain.status) << "traced:\n" << Head(traced.err) << "\nuntraced:\n" << Head(plain.err);
    EXPECT_EQ(Normal(c, runs[1], traced.out), Normal(c, runs[0], plain.out)) << "standard output";

    int untraced_lines = 0, s0 = 0, e0 = 0, traced_lines = 0, starts = 0, ends = 0;
    std::string plain_err = WithoutTrace(plain.err, &untraced_lines, &s0, &e0);
    std::string traced_err = WithoutTrace(traced.err, &traced_lines, &starts, &ends);
    EXPECT_EQ(untraced_lines, 0) << "a trace without QUILLMERE_DEBUG:\n" << Head(plain.err);
    if (c.requests) {
      EXPECT_GT(starts, 0) << "no request traced:\n" << Head(traced.err);
      EXPECT_EQ(ends, starts) << "every request that starts ends:\n" << Head(traced.err);
      EXPECT_EQ(traced_lines, starts + ends) << "only start and end lines:\n" << Head(traced.err);
    } else {
      EXPECT_EQ(traced_lines, 0) << "no request, no trace:\n" << Head(traced.err);
    }
    EXPECT_EQ(MaskClock(Normal(c, runs[1], traced_err)), MaskClock(Normal(c, runs[0], plain_err)))
        << "standard error without the trace";
  }

 private:
  // A run's text with its own values written back as {name}.
  static std::string Normal(const Case& c, const RunState& run, std::string s) {
    std::vector<std::pair<std::string, std::string>> vars(run.vars.begin(), run.vars.end());
    // Longer values first, so that one holding another is replaced whole.
    std::sort(vars.begin(), vars.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    s = Replace(s, run.home->path(), "{home}");
    if (!c.as_printed) {
      for (const auto& [k, v] : vars) s = Replace(s, v, "{" + k + "}");
    }
    if (c.fresh_ids) s = MaskIds(s);
    if (c.mask) s = c.mask(s);
    return s;
  }

  OptionsFor base_;
  std::string deployment_;
  Vars kept_[2];  // what earlier cases made, per run: later cases use it
  // Names made by this process, unlike those of an earlier run of the tests.
  std::string prefix_ = "par" + std::to_string(getpid() % 100000) + "-";
};

}  // namespace parity

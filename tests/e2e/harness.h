// Runs the built quillmere-cli as a child process with a controlled
// environment, feeding standard input and capturing both output streams.
#pragma once

#include <termios.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Result {
  int status = -1;  // exit status, or 128+signal
  std::string out, err;
};

struct Options {
  std::map<std::string, std::string> env;  // the child's whole environment
  std::string input;                       // written to standard input, then closed
  std::string stdin_path;                  // if set, standard input is this file instead
  std::string cwd;
  // The child's file-size limit (RLIMIT_FSIZE), with SIGXFSZ ignored: a
  // write past it fails with EFBIG, even for root, where a read-only file
  // would not stop it.
  std::optional<unsigned long> file_size_limit;
};

// A fresh temporary folder, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Write(const std::string& rel, const std::string& content, int mode = 0644) const;
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  std::string path_;
};

// The tool the tests run, QM_CLI when set (the arm64 build under
// emulation, say), and the hardware identity library it loads,
// QM_HARDWARE_LIB when set.
std::string CliPath();
std::string HardwareLib();
std::string SourceDir();

// A file's whole content, empty when it cannot be read.
std::string Slurp(const std::string& path);

// The text without spaces and newlines at either end.
std::string Trim(const std::string& s);

// size bytes of a seeded pseudo-random stream, written to path.
void MakeFile(const std::string& path, int64_t size, uint32_t seed);

// The value of a "Label: value" line of a record the tool shows, "<none>"
// when it has no such line.
std::string RecordField(const std::string& out, const std::string& label);

// The base environment of a run: HOME in the given folder, PATH, LANG.
std::map<std::string, std::string> BaseEnv(const std::string& home);

// Options for a run with HOME in the given folder.
inline Options In(const TempDir& home) {
  Options o;
  o.env = BaseEnv(home.path());
  return o;
}

// The tool on PATH as "quillmere-cli" (a link in home's bin folder), the
// way a shell's completion finds it.
void PutCliOnPath(const TempDir& home, Options& o);

Result Run(const std::string& program, const std::vector<std::string>& args, const Options& opts);
// A command line of the system's own tools (/bin/sh -c), run with a plain
// environment; its output, the test failing when it fails.
std::string Sh(const std::string& script);
inline Result Cli(const std::vector<std::string>& args, const Options& opts) {
  return Run(CliPath(), args, opts);
}

// An interactive child: standard input is a pipe the test writes to.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const Options& opts);
  ~Child();
  void Write(const std::string& s);
  void CloseInput();
  // Reads standard output until it contains needle (or timeout); returns all so far.
  bool WaitForOutput(const std::string& needle, int timeout_ms = 5000);
  // Standard output read so far.
  const std::string& Output() const { return result_.out; }
  void Signal(int sig);
  int pid() const { return pid_; }
  Result Wait();

 private:
  void Pump(int timeout_ms);
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
  Result result_;
};

// A child run from a terminal: its standard input, output and error are the
// terminal side of a pseudo-terminal the test holds (the child's controlling
// terminal), so the test types, reads the screen, resizes the window, looks
// at the terminal's settings and closes the window.
class PtyChild {
 public:
  PtyChild(const std::string& program, const std::vector<std::string>& args, const Options& opts,
           unsigned short rows = 30, unsigned short cols = 100);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  void Write(const std::string& s);
  // Waits until the screen output after the previous match contains needle,
  // and moves past it.
  bool WaitFor(const std::string& needle, int timeout_ms = 10000);
  // Everything the child has written so far.
  const std::string& output() const { return out_; }
  // Changes the window size (the child gets SIGWINCH).
  void Resize(unsigned short rows, unsigned short cols);
  // The terminal's current settings (once the child has ended, those it
  // left), and changing them as another program on the same terminal could.
  termios Attributes() const;
  void SetAttributes(const termios& t);
  // The settings the terminal had before the child started.
  const termios& InitialAttributes() const { return initial_; }
  // Waits until the terminal's settings agree with t (the child changes them).
  bool WaitForAttributes(const termios& t, int timeout_ms = 10000);
  // Closes the terminal window: the terminal hangs up.
  void CloseWindow();
  // Sends a signal to the child, as another program could.
  void Signal(int sig);
  bool Running();
  // Waits for the child to end: its exit status, or 128+signal (-1 on timeout).
  // Everything it wrote is in output() when this returns.
  int Wait(int timeout_ms = 20000);

 private:
  void Pump(int timeout_ms);
  int pid_ = -1, master_ = -1, slave_ = -1, status_ = -1;
  termios initial_{}, final_{};
  std::string out_;
  size_t mark_ = 0;
};

// True when two terminal settings agree in every flag and control character.
bool SameAttributes(const termios& a, const termios& b);

}  // namespace e2e

#include "cmd/service_call.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "base/error.h"
#include "cmd/service_abi.h"

namespace cmd {

namespace {

// Installed, the library is in a private folder at a fixed place relative
// to the executable's (QM_SERVICES_FROM_BIN, set by the build from the
// install folders); in the build folder it is beside the executable. Both
// are taken from the executable's real path (/proc/self/exe has every
// symbolic link resolved), so a link to the tool finds the library too.
std::string LibraryPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string dir = ".";
  if (n > 0) {
    dir.assign(buf, static_cast<size_t>(n));
    dir = dir.substr(0, dir.find_last_of('/'));
  }
  std::string beside = dir + "/" + services::kLibraryName;
  // Each leading ".." takes one folder off the real path.
  std::string rel = QM_SERVICES_FROM_BIN;
  while (rel.rfind("../", 0) == 0 && dir.find('/') != std::string::npos) {
    dir.erase(dir.find_last_of('/'));
    rel.erase(0, 3);
  }
  std::string installed = dir + "/" + rel + "/" + services::kLibraryName;
  struct stat st;
  if (stat(installed.c_str(), &st) != 0 && stat(beside.c_str(), &st) == 0) return beside;
  // Where neither is found, the error names the installed place.
  return installed;
}

void* Library() {
  static void* lib = [] {
    std::string path = LibraryPath();
    void* l = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!l) throw base::Error(std::string("cannot load ") + services::kLibraryName + ": " + dlerror());
    return l;
  }();
  return lib;
}

template <typename Fn>
Fn Symbol(const char* name) {
  auto f = reinterpret_cast<Fn>(dlsym(Library(), name));
  if (!f) throw base::Error(std::string("cannot load ") + services::kLibraryName + ": " + dlerror());
  return f;
}

services::RunFn Load() {
  static services::RunFn fn = Symbol<services::RunFn>(services::kEntryPoint);
  return fn;
}

struct ServiceHandler {
  void operator()(fw::Invocation& inv) const {
    services::Outcome out;
    Load()(&inv, &out);
    switch (out.kind) {
      case services::Outcome::kOk:
        return;
      case services::Outcome::kUsage:
        throw base::UsageError(out.message);
      case services::Outcome::kFailed:
        throw base::Error(out.message);
    }
  }
};

}  // namespace

fw::Handler Service() { return ServiceHandler{}; }

bool IsService(const fw::Handler& h) { return h.target<ServiceHandler>() != nullptr; }

services::LiveFn LoadLiveValues() { return Symbol<services::LiveFn>(services::kLiveEntryPoint); }

}  // namespace cmd

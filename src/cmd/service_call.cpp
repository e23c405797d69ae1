#include "cmd/service_call.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "framework/error.h"
#include "services/abi.h"

namespace cmd {

namespace {

std::string LibraryPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string dir = ".";
  if (n > 0) {
    dir.assign(buf, static_cast<size_t>(n));
    dir = dir.substr(0, dir.find_last_of('/'));
  }
  return dir + "/" + services::kLibraryName;
}

services::RunFn Load() {
  static services::RunFn fn = [] {
    std::string path = LibraryPath();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw fw::Error(std::string("cannot load ") + services::kLibraryName + ": " + dlerror());
    auto f = reinterpret_cast<services::RunFn>(dlsym(lib, services::kEntryPoint));
    if (!f) throw fw::Error(std::string("cannot load ") + services::kLibraryName + ": " + dlerror());
    return f;
  }();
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
        throw fw::UsageError(out.message);
      case services::Outcome::kFailed:
        throw fw::Error(out.message);
    }
  }
};

}  // namespace

fw::Handler Service() { return ServiceHandler{}; }

bool IsService(const fw::Handler& h) { return h.target<ServiceHandler>() != nullptr; }

}  // namespace cmd

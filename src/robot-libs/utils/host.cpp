#include "robot-libs/utils/host.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "framework/error.h"
#include "framework/gofmt.h"

namespace robotlibs::util {

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) throw fw::Error("hostname: " + fw::ErrnoText(errno));
  return buf;
}

}  // namespace robotlibs::util

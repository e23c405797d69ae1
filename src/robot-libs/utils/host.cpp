/*
 * Asks the system for the host name through a zeroed buffer, whose last byte gethostname is never
 * offered, so the text stays terminated.
 */
#include "robot-libs/utils/host.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/error.h"
#include "base/gofmt.h"

namespace robotlibs::util {

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) throw base::Error("hostname: " + base::ErrnoText(errno));
  return buf;
}

}  // namespace robotlibs::util

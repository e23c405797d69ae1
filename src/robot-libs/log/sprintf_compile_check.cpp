// Compiled by the tests with -DCASE=n: case 0 must compile, every other case
// must be refused with the message its test names.
#include <string>

#include "robot-libs/log/log.h"

namespace log = robotlibs::log;

void Check(const std::string& s) {
#if CASE == 0
  log::Infof("%s and %d, %v %q %5.2f %x %t", s, 3, 2.5, s, 1.0, 255u, true);
  log::Printf("plain");
  log::Println(s, 1);
  (void)log::Sprintf("%c %U", 0x4E2D, 0x67);
#elif CASE == 1
  log::Infof("%d", s);
#elif CASE == 2
  log::Errorf("%s %s", s);
#elif CASE == 3
  log::Printf("%s", s, 1);
#elif CASE == 4
  log::Infof("%y", 1);
#elif CASE == 5
  (void)log::Sprintf("%t", 1);
#endif
}

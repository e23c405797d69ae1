/*
 * Checks the progress text and the control bytes ProgressLine writes, using a string stream in
 * place of a terminal.
 */
#include "framework/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fw {
namespace {

TEST(Progress, TextShowsBytesPercentageAndRate) {
  EXPECT_EQ(ProgressLine::Text("uploading", 5 << 20, 20 << 20, 2.0),
            "uploading 5.0 MiB / 20.0 MiB (25%) 2.5 MiB/s");
  EXPECT_EQ(ProgressLine::Text("archiving", 0, 0, 0), "archiving 0 B / 0 B (100%)");
}

TEST(Progress, RewritesOneLineAndClearsItOnlyWhenEnabled) {
  std::ostringstream tty;
  {
    ProgressLine p(&tty, "up", 2048);
    // The first Add draws whatever the time, since nothing was shown yet.
    p.Add(1024);
    p.Add(1024);  // the last step is always shown
  }
  // Read after the scope ends, so the destructor's clearing bytes are included.
  std::string s = tty.str();
  EXPECT_EQ(s.rfind("\rup 1.0 KiB / 2.0 KiB (50%)", 0), 0u) << s;
  EXPECT_NE(s.find("\rup 2.0 KiB / 2.0 KiB (100%)"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 4), "\r\x1b[K");
  EXPECT_EQ(s.find('\n'), std::string::npos);
  ProgressLine off(nullptr, "up", 10);
  off.Add(10);  // nothing to write to, nothing written
}

}  // namespace
}  // namespace fw

#include "cmd/customer/map_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/error.h"

namespace cmd::customer {
namespace {

class MapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-maps-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = std::string(tmpl) + "/map/";
    ASSERT_EQ(std::system(("mkdir -p " + root_ + "m1").c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf " + root_ + "..").c_str()); }
  void Yaml(const std::string& text) {
    std::ofstream(root_ + "m1/map.yaml", std::ios::binary) << text;
  }
  std::string ReadYaml() {
    std::ifstream in(root_ + "m1/map.yaml", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string root_;
};

TEST_F(MapFiles, MetaInfoTakesOriginAsCompactJsonAndResolutionAsFloat) {
  struct Case {
    const char* yaml;
    const char* origin;  // nullptr: an error, info unchanged
    float resolution;
    const char* error;
  } cases[] = {
      {"image: a.pgm\nresolution: 0.05\norigin: [1.5, -2, 0]\n", "[1.5,-2,0]", 0.05f, nullptr},
      {"origin: [-10.0, 1e-7, 2e21]\n", "[-10,1e-7,2e+21]", 0,
       nullptr},
      {"origin: [1, 2]\nresolution: 0.1\n", nullptr, 0, "invalid map.yaml"},
      {"resolution: 0.1\n", nullptr, 0, "invalid map.yaml"},
      {"origin: [a, b, c]\n", nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    Yaml(c.yaml);
    manage_task_map::ZoneInfo info;
    info.set_origin("unchanged");
    if (c.origin) {
      SaveMapMetaInfo(root_, "m1", info);
      EXPECT_EQ(info.origin(), c.origin);
      EXPECT_EQ(info.resolution(), c.resolution);
    } else {
      try {
        SaveMapMetaInfo(root_, "m1", info);
        ADD_FAILURE() << "no error";
      } catch (const fw::Error& e) {
        if (c.error) {
          EXPECT_EQ(e.message(), c.error);
        }
      }
      EXPECT_EQ(info.origin(), "unchanged");
    }
  }
  manage_task_map::ZoneInfo info;
  EXPECT_THROW(SaveMapMetaInfo(root_, "missing", info), fw::Error);
}

TEST_F(MapFiles, UpdateMapYamlRewritesImageLinesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"image: other.pgm\nresolution: 0.05\n", "image: map.pgm\nresolution: 0.05\n"},
      {"  image: kept.pgm\nimage:x\r\nend", "  image: kept.pgm\nimage: map.pgm\nend\n"},
      {"", "\n"},
      {"imag: short\nimage:", "imag: short\nimage: map.pgm\n"},
  };
  for (const auto& c : cases) {
    Yaml(c.in);
    std::ostringstream out;
    UpdateMapYaml(root_ + "/m1/", out);
    EXPECT_EQ(ReadYaml(), c.out) << c.in;
    EXPECT_EQ(out.str(), "");
  }
  std::ostringstream out;
  EXPECT_THROW(UpdateMapYaml(root_ + "nope", out), fw::Error);
  EXPECT_EQ(out.str(), "Error opening file: open " + root_ + "nope/map.yaml: no such file or directory\n");
}

TEST_F(MapFiles, GetFileGivesTheOpenError) {
  Yaml("abc");
  auto f = GetFile(root_, "m1/map.yaml");
  EXPECT_EQ(f.size, 3);
  try {
    GetFile(root_, "m1/map.pgm");
    FAIL();
  } catch (const fw::Error& e) {
    EXPECT_EQ(e.message(), "open " + root_ + "m1/map.pgm: no such file or directory");
  }
}

}  // namespace
}  // namespace cmd::customer

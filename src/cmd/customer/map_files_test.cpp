#include "cmd/customer/map_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "base/error.h"

namespace cmd::customer {
namespace {

class MapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-maps-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/map/";
    ASSERT_EQ(std::system(("mkdir -p " + root_ + "m1").c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(base_); }
  void Yaml(const std::string& text) {
    std::ofstream(root_ + "m1/map.yaml", std::ios::binary) << text;
  }
  // The names in a folder under the map root.
  std::vector<std::string> Entries(const std::string& dir = "m1") {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ + dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ReadYaml() {
    std::ifstream in(root_ + "m1/map.yaml", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string base_, root_;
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
      } catch (const base::Error& e) {
        if (c.error) {
          EXPECT_EQ(e.message(), c.error);
        }
      }
      EXPECT_EQ(info.origin(), "unchanged");
    }
  }
  manage_task_map::ZoneInfo info;
  EXPECT_THROW(SaveMapMetaInfo(root_, "missing", info), base::Error);
}

TEST_F(MapFiles, UpdateMapYamlRewritesImageLinesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"image: other.pgm\nresolution: 0.05\n", "image: map.pgm\nresolution: 0.05\n"},
      {"  image: kept.pgm\nimage:x\r\nend", "  image: kept.pgm\nimage: map.pgm\nend\n"},
      {"", "\n"},
      {"imag: short\nimage:", "imag: short\nimage: map.pgm\n"},
      // One carriage return before a line feed goes, on every line; others stay.
      {"resolution: 0.05\r\norigin: [0, 0, 0]\r\n", "resolution: 0.05\norigin: [0, 0, 0]\n"},
      {"a\r\r\nb\rc\n", "a\r\nb\rc\n"},
  };
  for (const auto& c : cases) {
    Yaml(c.in);
    std::ostringstream out;
    UpdateMapYaml(root_ + "/m1/", out);
    EXPECT_EQ(ReadYaml(), c.out) << c.in;
    EXPECT_EQ(out.str(), "");
  }
  std::ostringstream out;
  EXPECT_THROW(UpdateMapYaml(root_ + "nope", out), base::Error);
  EXPECT_EQ(out.str(), "Error opening file: open " + root_ + "nope/map.yaml: no such file or directory\n");
}

TEST_F(MapFiles, GetFileGivesTheOpenError) {
  Yaml("abc");
  auto f = GetFile(root_, "m1/map.yaml");
  EXPECT_EQ(f.size, 3);
  try {
    GetFile(root_, "m1/map.pgm");
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "open " + root_ + "m1/map.pgm: no such file or directory");
  }
}

// A map file that is not a regular file is refused at once, by name: no wait
// for a FIFO's writer, no endless read of a device.
TEST_F(MapFiles, EveryReaderRefusesWhatIsNotARegularFile) {
  const std::string yaml = root_ + "m1/map.yaml";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string err;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(yaml.c_str(), 0644), 0); },
       "read " + yaml + ": not a regular file"},
      {"device", [&] { ASSERT_EQ(symlink("/dev/zero", yaml.c_str()), 0); },
       "read " + yaml + ": not a regular file"},
      {"folder", [&] { ASSERT_EQ(mkdir(yaml.c_str(), 0755), 0); },
       "read " + yaml + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("rm -rf " + yaml).c_str()), 0);
    c.make();
    try {
      GetFile(root_, "m1/map.yaml");
      ADD_FAILURE() << "GetFile took it";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.err);
    }
    manage_task_map::ZoneInfo info;
    try {
      SaveMapMetaInfo(root_, "m1", info);
      ADD_FAILURE() << "SaveMapMetaInfo took it";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.err);
    }
    EXPECT_FALSE(info.has_id() || info.resolution() != 0 || !info.origin().empty());
    std::ostringstream out;
    EXPECT_THROW(UpdateMapYaml(root_ + "m1", out), base::Error);
    EXPECT_EQ(out.str(), "Error reading file: " + c.err + "\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"map.yaml"});
  }
}

TEST_F(MapFiles, MetaInfoReadsASmallFileOnly) {
  Yaml("origin: [1, 2, 3]\n");
  ASSERT_EQ(truncate((root_ + "m1/map.yaml").c_str(), static_cast<off_t>(kMaxMapYaml) + 1), 0);
  manage_task_map::ZoneInfo info;
  try {
    SaveMapMetaInfo(root_, "m1", info);
    ADD_FAILURE() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "read " + root_ + "m1/map.yaml: file too large");
  }
  EXPECT_EQ(info.origin(), "");
}

// Lines up to the bound are taken; a longer one stops the rewrite and the
// file stays as it was, with no temporary file beside it.
TEST_F(MapFiles, UpdateMapYamlBoundsItsLines) {
  const std::string longest(kMaxMapYamlLine, 'x');
  struct Case {
    std::string in, out, err;
  } cases[] = {
      {"image: a\n" + longest + "\nimage: b", "image: map.pgm\n" + longest + "\nimage: map.pgm\n",
       ""},
      {longest, longest + "\n", ""},
      {"image: a\n" + longest + "y\n", "", "Error reading file: bufio.Scanner: token too long\n"},
      {"image: a\n" + longest + "y", "", "Error reading file: bufio.Scanner: token too long\n"},
  };
  for (const auto& c : cases) {
    Yaml(c.in);
    std::ostringstream out;
    if (c.err.empty()) {
      UpdateMapYaml(root_ + "m1", out);
    } else {
      EXPECT_THROW(UpdateMapYaml(root_ + "m1", out), base::Error);
    }
    EXPECT_EQ(out.str(), c.err);
    EXPECT_TRUE(ReadYaml() == (c.err.empty() ? c.out : c.in));
    EXPECT_EQ(Entries(), std::vector<std::string>{"map.yaml"});
  }
}

// The rewrite keeps the file's permission bits. A link at the name is
// refused, not followed: the file it points to stays as it was.
TEST_F(MapFiles, UpdateMapYamlKeepsModeAndRefusesLinks) {
  Yaml("image: a.pgm\n");
  ASSERT_EQ(chmod((root_ + "m1/map.yaml").c_str(), 0640), 0);
  std::ostringstream out;
  UpdateMapYaml(root_ + "m1", out);
  struct stat st;
  ASSERT_EQ(stat((root_ + "m1/map.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadYaml(), "image: map.pgm\n");

  ASSERT_EQ(rename((root_ + "m1/map.yaml").c_str(), (root_ + "shared.yaml").c_str()), 0);
  ASSERT_EQ(symlink("../shared.yaml", (root_ + "m1/map.yaml").c_str()), 0);
  std::ofstream(root_ + "shared.yaml", std::ios::binary | std::ios::app) << "image: b.pgm";
  EXPECT_THROW(UpdateMapYaml(root_ + "m1", out), base::Error);
  EXPECT_EQ(out.str(), "Error reading file: read " + root_ + "m1/map.yaml: not a regular file\n");
  ASSERT_EQ(lstat((root_ + "m1/map.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::ifstream in(root_ + "shared.yaml", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "image: map.pgm\nimage: b.pgm");
  EXPECT_EQ(Entries(), std::vector<std::string>{"map.yaml"});
  EXPECT_EQ(Entries(""), (std::vector<std::string>{"m1", "shared.yaml"}));
}

// The name is changed by someone else while the rewrite runs: swapped for a
// link to a file elsewhere (the victim), or for another file. The victim is
// never written; a change before the check refuses the rename and leaves
// what the other put there; a change after it is replaced by the rewrite
// (the rename replaces the name, it does not follow it).
TEST_F(MapFiles, UpdateMapYamlNeverWritesThroughASwappedName) {
  const std::string yaml = root_ + "m1/map.yaml";
  const std::string victim = base_ + "/victim";
  auto to_link = [&] {
    ASSERT_EQ(unlink(yaml.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), yaml.c_str()), 0);
  };
  auto to_other_file = [&] {
    ASSERT_EQ(unlink(yaml.c_str()), 0);
    std::ofstream(yaml, std::ios::binary) << "theirs\n";
  };
  auto removed = [&] { ASSERT_EQ(unlink(yaml.c_str()), 0); };
  const std::string refused =
      "Error writing file: rename " + yaml + ": the file was replaced while being rewritten\n";
  struct Case {
    const char* what;
    bool at_check;  // false: once opened
    std::function<void()> swap;
    std::string out;         // the failure line, "" for none
    bool link_left;          // map.yaml is still the link
    std::string yaml_after;  // map.yaml's content when no link is left
  } cases[] = {
      {"link, once opened", false, to_link, refused, true, ""},
      {"other file, once opened", false, to_other_file, refused, false, "theirs\n"},
      {"removed, once opened", false, removed, refused, false, ""},
      {"link, after the check", true, to_link, "", false, "image: map.pgm\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("rm -f " + yaml).c_str()), 0);
    Yaml("image: attacker.pgm\n");
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << "victim: untouched\n";
    RewriteHooks hooks;
    (c.at_check ? hooks.checked : hooks.opened) = c.swap;
    std::ostringstream out;
    if (c.out.empty()) {
      UpdateMapYaml(root_ + "m1", out, hooks);
    } else {
      EXPECT_THROW(UpdateMapYaml(root_ + "m1", out, hooks), base::Error);
    }
    EXPECT_EQ(out.str(), c.out);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim: untouched\n");
    struct stat st;
    bool exists = lstat(yaml.c_str(), &st) == 0;
    EXPECT_EQ(exists && S_ISLNK(st.st_mode), c.link_left);
    if (!c.link_left && !c.yaml_after.empty()) {
      EXPECT_EQ(ReadYaml(), c.yaml_after);
    }
    EXPECT_EQ(Entries(), exists ? std::vector<std::string>{"map.yaml"} : std::vector<std::string>{});
  }
}

// A map.yaml over the bound of its later reading is refused before any of
// it is read (a first line over the line bound would otherwise be what
// fails), and stays as it was; one at the bound is rewritten.
TEST_F(MapFiles, UpdateMapYamlRefusesALargeFileBeforeReadingIt) {
  const std::string yaml = root_ + "m1/map.yaml";
  std::string lines;
  while (lines.size() < kMaxMapYaml) lines += "image: x.pgm\n";
  lines.resize(kMaxMapYaml);
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"one long line, one byte over", std::string(kMaxMapYaml + 1, 'x'),
       "Error reading file: read " + yaml + ": file too large\n"},
      {"short lines, one byte over", lines + "\n",
       "Error reading file: read " + yaml + ": file too large\n"},
      {"short lines, at the bound", lines, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Yaml(c.in);
    std::ostringstream out;
    if (c.out.empty()) {
      UpdateMapYaml(root_ + "m1", out);
      EXPECT_NE(ReadYaml(), c.in);
    } else {
      EXPECT_THROW(UpdateMapYaml(root_ + "m1", out), base::Error);
      EXPECT_TRUE(ReadYaml() == c.in);
    }
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(Entries(), std::vector<std::string>{"map.yaml"});
  }
}

}  // namespace
}  // namespace cmd::customer

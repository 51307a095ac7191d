// The version the host is told and the one the headers give callers are the
// project's version, as the build set it.
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

#include "harlune/Version.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

struct ProjectVersion {
  int major = -1;
  int minor = -1;
  float number = 0.0f;  // "major.minor" read as a number
};

ProjectVersion ReadProjectVersion() {
  ProjectVersion v;
  std::istringstream in(HARLUNE_PROJECT_VERSION);
  in.imbue(std::locale::classic());
  char dot = 0;
  in >> v.major >> dot >> v.minor;
  std::istringstream number(std::to_string(v.major) + "." + std::to_string(v.minor));
  number.imbue(std::locale::classic());
  number >> v.number;
  return v;
}

TEST(Version, TheHostAndTheHeadersGetTheProjectsVersion) {
  const ProjectVersion project = ReadProjectVersion();
  ASSERT_GE(project.major, 1) << HARLUNE_PROJECT_VERSION;
  EXPECT_EQ(Call("Version"), project.number);
  EXPECT_EQ(Call("Version"), HARLUNE_VERSION_NUMBER);
  EXPECT_EQ(HARLUNE_VERSION_MAJOR, project.major);
  EXPECT_EQ(HARLUNE_VERSION_MINOR, project.minor);
  EXPECT_EQ(std::string(HARLUNE_VERSION_STRING), HARLUNE_PROJECT_VERSION);
  EXPECT_EQ(HARLUNE_VERSION, project.major * 10000 + project.minor * 100 + HARLUNE_VERSION_PATCH);
  EXPECT_TRUE(HARLUNE_VERSION_AT_LEAST(project.major, project.minor, 0));
  EXPECT_FALSE(HARLUNE_VERSION_AT_LEAST(project.major, project.minor + 1, 0));
}

}  // namespace

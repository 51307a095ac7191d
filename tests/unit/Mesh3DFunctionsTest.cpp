// What the host mesh plug-in functions leave in the model; their results are
// tested through the loaded library (tests/plugin/Mesh3DFunctionsTest.cpp).
#include <gtest/gtest.h>

#include "plugin/Harlune.h"
#include "plugin/PluginFrame.h"
#include "tests/unit/MeshFixture.h"

using namespace MeshTest;

namespace {

TEST(Mesh3DFunctions, ATransferRefusedForTheVertexCountBuildsNoLinks) {
  Plugin::FreeLoadedModel();
  gOBJModel = new OBJModel(true);
  BuildGrid(*gOBJModel, 2, 2, [](std::uint32_t, std::uint32_t) { return "all"; },
            [](std::uint32_t, std::uint32_t) { return 1u; });
  HostMesh host;
  SetUpHost(host, 10, 4);
  EXPECT_EQ(SetMesh3DFromOBJGroup("crease", 1, nullptr, 0, 0, 0, host.Table()), -3.0f);
  EXPECT_EQ(SetMesh3DFromOBJSmoothGroup("crease", 1, nullptr, 0, 0, 0, host.Table()), -3.0f);
  EXPECT_FALSE(gOBJModel->_links);
  SetUpHost(host, 9, 4);
  EXPECT_EQ(SetMesh3DFromOBJGroup("crease", 1, nullptr, 0, 0, 0, host.Table()), 0.0f);
  EXPECT_TRUE(gOBJModel->_links);
  Plugin::FreeLoadedModel();
}

}  // namespace

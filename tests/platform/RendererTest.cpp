/*
 * Checks how a GL renderer string is classed as software or hardware, and that a renderer already
 * named in the environment is kept.
 */
#include "platform/Renderer.h"

#include <glib.h>

#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

TEST(RendererTest, TellsSoftwareGLFromAGraphicsCard)
{
    struct Case
    {
        const char* renderer;
        bool software;
    };
    // The Radeon string contains "LLVM 15.0.6" just as the llvmpipe one does, so LLVM alone must
    // not count as software. An empty string counts as hardware.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSoftwareGLRenderer(c.renderer), c.software) << c.renderer;
    }
}

TEST(RendererTest, KeepsTheRendererTheEnvironmentNames)
{
    const char* before = g_getenv("GSK_RENDERER");
    // Copied, because the pointer from g_getenv may no longer be valid once the variable is set
    // again.
    const std::string saved = before != nullptr ? before : "";
    g_setenv("GSK_RENDERER", "ngl", TRUE);
    EXPECT_EQ(chooseRenderer(), "named: ngl");
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "ngl");
    if (before != nullptr) {
        g_setenv("GSK_RENDERER", saved.c_str(), TRUE);
    } else {
        g_unsetenv("GSK_RENDERER");
    }
}

} // namespace
} // namespace vl::platform

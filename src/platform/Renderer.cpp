#include "platform/Renderer.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <epoxy/gl.h>

namespace vl::platform {

bool isSoftwareGLRenderer(std::string_view renderer)
{
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 5> kSoftware = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"};
    return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view name) {
        return lower.find(name) != std::string::npos;
    });
}

std::string chooseRenderer()
{
    if (const char* named = g_getenv("GSK_RENDERER"); named != nullptr && *named != 0) {
        return std::string("named: ") + named;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return "no display";
    }
    // A context of the display's own: GTK's GL renderer would make the display's GL ready
    // at its first window anyway, so a graphics card pays only this small context.
    glib::ErrorPtr error;
    auto context = glib::ObjectPtr<GdkGLContext>::adopt(
        gdk_display_create_gl_context(display, glib::out(error)));
    if (context && !gdk_gl_context_realize(context.get(), glib::out(error))) {
        context.reset();
    }
    if (!context) {
        // Without GL, GTK draws with cairo by itself.
        return "no GL";
    }
    gdk_gl_context_make_current(context.get());
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string renderer = name != nullptr ? name : "";
    gdk_gl_context_clear_current();
    if (isSoftwareGLRenderer(renderer)) {
        g_setenv("GSK_RENDERER", "cairo", TRUE);
        return "cairo: GL renders in software (" + renderer + ")";
    }
    return "GL: " + renderer;
}

} // namespace vl::platform

#include "app/platform/GraphicsRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtGlobal>
#include <array>

namespace kestrane::GraphicsRenderer {

std::optional<std::string> currentOpenGLRenderer() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) return std::nullopt;
    const auto* name = context->functions()->glGetString(GL_RENDERER);
    if (name == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(name));
}

std::optional<std::string> probeOpenGLRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    auto renderer = currentOpenGLRenderer();
    context.doneCurrent();
    return renderer;
}

bool isSoftwareRasteriser(std::string_view renderer) {
    static constexpr std::array<std::string_view, 3> software{"llvmpipe", "softpipe", "Software Rasterizer"};
    for (const auto name : software) {
        if (renderer.find(name) != std::string_view::npos) return true;
    }
    return false;
}

void limitSoftwareRasteriserThreads() {
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS")) qputenv("LP_NUM_THREADS", "2");
}

} // namespace kestrane::GraphicsRenderer

#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrane::ui {

// How Qt Quick draws this program's windows. Where OpenGL draws on the CPU (a rasteriser such as
// Mesa's llvmpipe, on a machine without a graphics driver), every frame redraws the whole window,
// while Qt Quick's software renderer redraws only what changed: a window whose small parts move (the
// orb's rings, a progress figure) then costs a fraction of the processor time, idle or busy. There the
// windows are drawn in software, with the looks the views keep for it. A user who chose how Qt Quick
// draws (QT_QUICK_BACKEND or QSG_RHI_BACKEND set) keeps that choice, and `probe` is not asked.
struct SceneGraphChoice {
    // The OpenGL renderer's name, none without OpenGL (live: GraphicsRenderer::probeOpenGLRenderer,
    // its answer kept for the session in the runtime folder).
    std::function<std::optional<std::string>()> probe;

    SceneGraphChoice();

    // Whether the windows are to be drawn in software. Needs the application object.
    bool prefersSoftware() const;
    // Decides for every window of the program: call after the application object is made and before
    // the first window.
    void apply() const;
};

} // namespace kestrane::ui

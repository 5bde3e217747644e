#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Which rasteriser draws an OpenGL context.
namespace GraphicsRenderer {

// The renderer string of the OpenGL context current on the calling thread; none without one.
std::optional<std::string> currentOpenGLRenderer();

// Whether `renderer` names a rasteriser that draws on the CPU (Mesa's llvmpipe and softpipe, and the
// generic name some drivers report for the same path), where each frame costs a core's time.
bool isSoftwareRasteriser(std::string_view renderer);

} // namespace GraphicsRenderer

} // namespace kestrane

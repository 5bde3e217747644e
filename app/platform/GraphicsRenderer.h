#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Which rasteriser draws an OpenGL context.
namespace GraphicsRenderer {

// The renderer string of the OpenGL context current on the calling thread; none without one.
std::optional<std::string> currentOpenGLRenderer();

// The renderer of the OpenGL that this program's windows would draw with, asked of a context made only
// for the question and dropped again; none where the platform offers no OpenGL. Needs the application
// object. Loads the OpenGL driver, which a window drawn through OpenGL then reuses.
std::optional<std::string> probeOpenGLRenderer();

// What `probe` (the live question above) answers, kept in `folder` for the session: answered from
// there while the session (boot, display, window system, the variables that choose a driver) and the
// driver (each file the probe loaded into the program, by identity, size and change time) are the
// ones the answer was found with; otherwise asked again and kept. So a start with a known answer loads
// no OpenGL driver only to read its name. The folder is made when missing (private to the user).
std::optional<std::string>
rememberedOpenGLRenderer(const std::filesystem::path& folder,
                         const std::function<std::optional<std::string>()>& probe = probeOpenGLRenderer);

// Whether `renderer` names a rasteriser that draws on the CPU (Mesa's llvmpipe and softpipe, and the
// generic name some drivers report for the same path), where each frame costs a core's time.
bool isSoftwareRasteriser(std::string_view renderer);

// Keeps Mesa's CPU rasteriser (llvmpipe) to two threads, unless the user chose a number
// (LP_NUM_THREADS). Mesa otherwise splits every frame into tiles for a thread per core and waits for
// them all: the idle window's frames are few and cheap, and waking a thread per core for each cost more
// than drawing the tiles. Two still share the work of a large window's busy frames. Other drivers
// ignore it. Call at the start of the program, before any OpenGL context is made and while the program
// runs on one thread.
void limitSoftwareRasteriserThreads();

} // namespace GraphicsRenderer

} // namespace kestrane

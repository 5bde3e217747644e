/*
 * Finds out which OpenGL renderer is in use and keeps the answer in a small text file, so that
 * later starts can skip the probe. A remembered answer counts only while the session key and the
 * identity of each recorded library still match; otherwise the probe runs, and the files it newly
 * mapped are written down with its result. Separate helpers recognise software renderers by name
 * and cap their threads through the environment.
 */
#include "app/platform/GraphicsRenderer.h"

#include "shared/suitefiles/SuiteFile.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtGlobal>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace kestrane::GraphicsRenderer {

namespace {

constexpr const char* rememberedHeader = "kestrane-opengl-renderer 1";
constexpr std::streamsize rememberedLimit = 64 * 1024;

// One line of text: the separators of the remembered file cannot appear inside a field.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\t') c = ' ';
    return text;
}

std::string firstLineOf(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The session an answer holds for: a boot, a display of a window system, and what the user set to
// choose the OpenGL driver.
std::string sessionKey() {
    // The parts are joined with bars, as in "<boot id>|xcb|DISPLAY=:0|WAYLAND_DISPLAY=". An unset
    // variable and an empty one give the same key.
    std::string key = firstLineOf("/proc/sys/kernel/random/boot_id");
    key += "|" + QGuiApplication::platformName().toStdString();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER",
          "MESA_LOADER_DRIVER_OVERRIDE", "LIBGL_DRIVERS_PATH", "DRI_PRIME", "__GLX_VENDOR_LIBRARY_NAME",
          "__EGL_VENDOR_LIBRARY_FILENAMES", "QT_XCB_GL_INTEGRATION", "QT_OPENGL", "QT_QPA_PLATFORM"})
        key += "|" + std::string(name) + "=" + qEnvironmentVariable(name).toStdString();
    return field(key);
}

// The programs and libraries mapped into this program (the drivers among them): the files with an
// executable mapping, not the data files a driver maps (its shader cache changes at every start).
std::set<std::string> mappedFiles() {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The permissions follow the first space, with the executable flag third. In "7f10-7f20
        // r-xp 00000000 08:01 42 /usr/lib/libGL.so" the space is at 9, so the flag is at 12.
        // Anonymous mappings have no slash and are skipped, and the set folds several mappings of
        // one file into one entry.
        const auto space = line.find(' ');
        const auto slash = line.find('/');
        if (space == std::string::npos || slash == std::string::npos || line.size() < space + 4) continue;
        if (line[space + 3] != 'x' || line.find(" (deleted)") != std::string::npos) continue;
        files.insert(line.substr(slash));
    }
    return files;
}

// A file's identity, size and change time, as one field; empty when it cannot be read.
std::string identityOf(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    std::ostringstream text;
    // Joined by spaces, not tabs, because the reader splits identity from path at the first tab.
    text << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << ' '
         << info.st_mtim.tv_nsec;
    return text.str();
}

// The remembered answer (nullopt inside: no OpenGL), when it holds for this session and driver.
std::optional<std::optional<std::string>> recalled(const std::filesystem::path& file,
                                                   const std::string& session) {
    // The outer optional tells whether the file can be used, the inner one what it says. Anything
    // unexpected in the file gives an outer nullopt, which makes the caller probe again.
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(rememberedLimit), '\0');
    in.read(text.data(), rememberedLimit);
    // A read that fills the whole buffer may have been cut off, so a file of 65536 bytes or more
    // is refused.
    if (in.gcount() >= rememberedLimit) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != rememberedHeader) return std::nullopt;
    if (!std::getline(lines, line) || line != "session\t" + session) return std::nullopt;
    std::optional<std::string> renderer;
    bool ended = false;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        const std::string kind = line.substr(0, tab);
        const std::string rest = line.substr(tab + 1);
        if (kind == "library") {
            const auto second = rest.find('\t');
            if (second == std::string::npos) return std::nullopt;
            const std::string identity = rest.substr(0, second);
            // The identity is taken afresh from the file on disk. A library that has gone yields
            // an empty one, which cannot equal the recorded text, so a removed or replaced driver
            // drops the answer.
            if (identity.empty() || identityOf(rest.substr(second + 1)) != identity) return std::nullopt;
        } else if (kind == "renderer") {
            renderer = rest;
        } else if (kind == "end") {
            ended = true;
        } else {
            return std::nullopt;
        }
    }
    // A file cut short is no answer.
    if (!ended) return std::nullopt;
    return renderer;
}

} // namespace

std::optional<std::string> currentOpenGLRenderer() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) return std::nullopt;
    const auto* name = context->functions()->glGetString(GL_RENDERER);
    if (name == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(name));
}

std::optional<std::string> probeOpenGLRenderer() {
    // Declared before the context, so the context is destroyed first and the surface outlives it.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    auto renderer = currentOpenGLRenderer();
    context.doneCurrent();
    return renderer;
}

std::optional<std::string>
rememberedOpenGLRenderer(const std::filesystem::path& folder,
                         const std::function<std::optional<std::string>()>& probe) {
    const std::filesystem::path file = folder / "opengl-renderer";
    const std::string session = sessionKey();
    // The inner value may be empty: a remembered "no OpenGL" is an answer too and also spares the
    // probe.
    if (auto known = recalled(file, session)) return *known;

    // Taken before the probe, so that the difference afterwards is what the probe loaded. Files
    // already mapped by then are not recorded.
    const auto before = mappedFiles();
    const auto renderer = probe();
    std::string text = std::string(rememberedHeader) + "\nsession\t" + session + "\n";
    for (const auto& library : mappedFiles()) {
        if (before.contains(library)) continue;
        const std::string identity = identityOf(library);
        if (identity.empty() || library.find_first_of("\t\n") != std::string::npos) continue;
        text += "library\t" + identity + "\t" + library + "\n";
    }
    // Without a renderer the line is left out, which reads back as an inner nullopt.
    if (renderer) text += "renderer\t" + field(*renderer) + "\n";
    // The tab is needed: the reader rejects any line after the session line that has none.
    text += "end\t\n";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Runs on every write, so a folder that already existed is narrowed to its owner as well.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    try {
        SuiteFile::writeAtomically(file, text);
    } catch (const SuiteFile::IoError&) {
        // Not kept: the next start asks again.
    }
    return renderer;
}

bool isSoftwareRasteriser(std::string_view renderer) {
    static constexpr std::array<std::string_view, 3> software{"llvmpipe", "softpipe", "Software Rasterizer"};
    for (const auto name : software) {
        // Matched as a case-sensitive part of the text, since drivers add details: "llvmpipe
        // (LLVM, 256 bits)" counts.
        if (renderer.find(name) != std::string_view::npos) return true;
    }
    return false;
}

void limitSoftwareRasteriserThreads() {
    // A variable set to an empty value counts as set and is left alone.
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS")) qputenv("LP_NUM_THREADS", "2");
}

} // namespace kestrane::GraphicsRenderer

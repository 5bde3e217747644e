/*
 * Decides whether an app's system extensions are still active by comparing bundle identifiers
 * found on disk with the text a system tool prints. identifiers() needs the app bundle at the path
 * it is given, and readList() fetches the listing through replaceable functions. of() joins the
 * two results and touches neither disk nor process. Failures along the way are not thrown by the
 * logic here but end as an empty list or an absent listing, both of which of() turns into
 * `unknown`.
 */
#include "engine/uninstaller/SystemExtensionState.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/TestProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

constexpr std::string_view extensionSuffix = ".systemextension";

bool isWordSeparator(char c) {
    // '\n' is not listed because of() has already split the text at it; '\r' is, so the last word
    // of a line ending in "\r\n" still matches.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Compares whole words, so the identifier "com.a.net" is not found in a line that only holds
// "com.a.net.helper".
bool holdsWord(std::string_view line, const std::vector<std::string>& words) {
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isWordSeparator(line[at]))
            ++at;
        std::size_t end = at;
        while (end < line.size() && !isWordSeparator(line[end]))
            ++end;
        // `end > at` is false only when trailing separators ran up to the end of the line.
        if (end > at && std::find(words.begin(), words.end(), line.substr(at, end - at)) != words.end())
            return true;
        at = end;
    }
    return false;
}

} // namespace

std::string_view SystemExtensionState::toString() const noexcept {
    switch (value_) {
    case ended:
        return "ended";
    case stillActive:
        return "stillActive";
    case unknown:
        break;
    }
    return "unknown";
}

std::vector<std::string> SystemExtensionState::identifiers(const fs::path& app) {
    const fs::path folder = app / "Contents" / "Library" / "SystemExtensions";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (!UnicodeText::isValidUtf8(name)) continue;
        names.push_back(std::move(name));
    }
    // A failure halfway through drops the names gathered so far: a partial list could make of()
    // answer `ended` for an extension that was never looked up.
    if (error) names.clear();
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());

    std::vector<std::string> found;
    for (const std::string& name : names) {
        if (!UnicodeText::lower(name).ends_with(extensionSuffix)) continue;
        const fs::path bundle = folder / name;
        std::error_code statusError;
        if (!fs::is_directory(bundle, statusError)) continue;
        const auto identifier =
            PropertyListFile::string(bundle / "Contents" / "Info.plist", "CFBundleIdentifier");
        if (identifier && !identifier->empty()) found.push_back(*identifier);
    }
    return found;
}

SystemExtensionState SystemExtensionState::of(const std::vector<std::string>& identifiers,
                                              const std::optional<std::string>& listing) {
    // Without this guard an empty search would fall through to `ended`, although nothing had been
    // checked.
    if (!listing || identifiers.empty()) return unknown;
    for (const std::string_view line : TextSplit::pieces(*listing, '\n'))
        if (line.find(activeMarker) != std::string_view::npos && holdsWord(line, identifiers))
            return stillActive;
    return ended;
}

std::optional<std::string> SystemExtensionState::readList() {
    return readList(Tools{});
}

std::optional<std::string> SystemExtensionState::readList(const Tools& tools) {
    // Asked before anything else, so that no tool is started when the answer is no.
    if (!tools.mayRunForReal()) return std::nullopt;
    const std::optional<ToolRead> read = tools.read(fs::path(tool), {"list"}, readLimit);
    if (!read || read->kind != ToolRead::Kind::answered || read->exitCode != 0) return std::nullopt;
    return read->output;
}

bool SystemExtensionState::liveMayRunForReal() {
    return !TestProcess::isActive();
}

std::optional<ToolRead> SystemExtensionState::liveRead(const fs::path& tool,
                                                       const std::vector<std::string>& arguments,
                                                       std::chrono::seconds limit) {
    return ToolRead::run(tool, arguments, limit);
}

} // namespace kestrane

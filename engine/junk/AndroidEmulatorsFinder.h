#pragma once

#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The Android virtual devices of the user and the SDK's system images no device uses. Both are
// offered only while the process list is known and no emulator runs.
class AndroidEmulatorsFinder {
public:
    using Path = std::filesystem::path;

    struct AVD {
        std::string name;
        Path ini;
        Path folder; // canonical
        std::vector<std::string> images;
    };

    static constexpr std::string_view emulatorsID = "androidEmulators";
    static constexpr std::string_view imagesID = "androidSystemImages";
    static const std::string& emulatorsTitle();
    static const std::string& imagesTitle();
    static const std::string& blockedReason();

    // The home folder is kept in canonical form. emulatorRuns: absent when the processes are unknown.
    AndroidEmulatorsFinder(const Path& home, std::optional<bool> emulatorRuns);
    // Whether one of the executables is an emulator; absent for an unknown list.
    static std::optional<bool> emulatorRuns(const std::optional<std::vector<std::string>>& executables);

    // The key-value lines of an .ini file; nothing when it cannot be read as UTF-8 text.
    static std::optional<std::map<std::string, std::string>> properties(const Path& file);
    // Nothing when a file that must be read cannot be read.
    std::optional<std::vector<AVD>> avds() const;
    std::vector<Path> unusedImages() const;

    ScanCategory scanEmulators() const;
    ScanCategory scanImages() const;
    std::function<bool(const Path&)> emulatorsNow() const;
    std::function<bool(const Path&)> imagesNow() const;
    // The chosen devices' folders followed by their .ini files; unknown devices give nothing.
    std::vector<ScanItem> removal(const std::vector<ScanItem>& chosen) const;

private:
    Path home_;
    std::optional<bool> emulatorRuns_;
};

} // namespace kestrane

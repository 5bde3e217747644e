#pragma once

#include "engine/foundation/FileID.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrane {

// One classic plug-in bundle as the scan found it in a Library's plug-in folder or in that
// folder's " Disabled" sibling, where the system no longer looks.
struct PluginItem {
    enum class Kind { internetPlugIn, preferencePane, quickLook, spotlight, screenSaver };
    static const std::array<Kind, 5>& allKinds();

    // The folder name: "Internet Plug-Ins", "PreferencePanes", "QuickLook", "Spotlight",
    // "Screen Savers".
    static const std::string& rawValue(Kind kind);
    // Exactly one of the five folder names; anything else gives nothing.
    static std::optional<Kind> kindNamed(std::string_view rawValue);
    // The folder name, or the folder name followed by " Disabled".
    static std::string folder(Kind kind, bool enabled);
    // German display title.
    static const std::string& title(Kind kind);
    // Lower-case path extensions a bundle of this kind carries.
    static const std::set<std::string>& bundleExtensions(Kind kind);

    // Library + the kind's folder (or its " Disabled" folder) + the entry's name; the identity.
    std::filesystem::path url;
    Kind kind = Kind::internetPlugIn;
    bool isEnabled = true;
    // Found in the system's Library: moving or removing it needs administrator rights.
    bool isSystem = false;
    // Device and inode at scan time (lstat); ties an action to the very file the user saw.
    std::optional<FileID> fileID;

    const std::filesystem::path& id() const { return url; }
    // The file name without its extension.
    std::string name() const;
    // Where the entry goes when it is switched: the same name in the kind's other folder.
    std::filesystem::path counterpart() const;

    bool operator==(const PluginItem&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::PluginItem> {
    std::size_t operator()(const kestrane::PluginItem& item) const noexcept;
};

/*
 * Finds plug-in bundles by walking two Libraries, the five kinds and each kind's enabled and
 * disabled folder, and keeps the entries whose extension fits the kind. One table holds the folder
 * name, title and extensions of each kind, and the lookups, the scan and the list of system
 * folders all draw on it. An item's state follows from the folder it lies in, so switching it
 * means moving it to the path that counterpart() computes. Nothing here moves or changes a file.
 */
#include "engine/foundation/PluginScanner.h"

#include "engine/foundation/FolderListing.h"
#include "engine/foundation/HashMix.h"
#include "engine/foundation/UnicodeText.h"

#include <algorithm>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

struct KindFacts {
    PluginItem::Kind kind;
    std::string folder;
    std::string title;
    std::set<std::string> extensions;
};

// The rows must stand in the order of the Kind enumeration, because factsOf() uses the
// enumerator's number as the index. A new kind needs its row at the same position, and the array
// sizes here and in allKinds() must grow with it.
const std::array<KindFacts, 5>& facts() {
    static const std::array<KindFacts, 5> table{{
        {PluginItem::Kind::internetPlugIn, "Internet Plug-Ins", "Internet-Plug-in", {"plugin", "webplugin"}},
        {PluginItem::Kind::preferencePane, "PreferencePanes", "Systemeinstellungs-Bereich", {"prefpane"}},
        {PluginItem::Kind::quickLook, "QuickLook", "Quick-Look-Plug-in", {"qlgenerator"}},
        {PluginItem::Kind::spotlight, "Spotlight", "Spotlight-Plug-in", {"mdimporter"}},
        {PluginItem::Kind::screenSaver, "Screen Savers", "Bildschirmschoner", {"saver", "qtz"}},
    }};
    return table;
}

const KindFacts& factsOf(PluginItem::Kind kind) {
    return facts()[static_cast<std::size_t>(kind)];
}

// The text after the last "." of the name, lower-cased; empty without one.
std::string pluginExtensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return UnicodeText::lower(name.substr(dot + 1));
}

// The folder's entry names (one level, hidden ones included); none when it cannot be listed.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (!FolderListing::names(folder, names)) names.clear();
    return names;
}

} // namespace

const std::array<PluginItem::Kind, 5>& PluginItem::allKinds() {
    static const std::array<Kind, 5> kinds{Kind::internetPlugIn, Kind::preferencePane, Kind::quickLook,
                                           Kind::spotlight, Kind::screenSaver};
    return kinds;
}

const std::string& PluginItem::rawValue(Kind kind) {
    return factsOf(kind).folder;
}

std::optional<PluginItem::Kind> PluginItem::kindNamed(std::string_view rawValue) {
    for (const KindFacts& entry : facts())
        if (entry.folder == rawValue) return entry.kind;
    return std::nullopt;
}

std::string PluginItem::folder(Kind kind, bool enabled) {
    return enabled ? rawValue(kind) : rawValue(kind) + " Disabled";
}

const std::string& PluginItem::title(Kind kind) {
    return factsOf(kind).title;
}

const std::set<std::string>& PluginItem::bundleExtensions(Kind kind) {
    return factsOf(kind).extensions;
}

std::string PluginItem::name() const {
    // Only the last extension goes: "Foo.bar.plugin" gives "Foo.bar".
    return url.filename().stem().string();
}

fs::path PluginItem::counterpart() const {
    // Two steps up lead from the entry past its kind folder to the Library:
    // Library/QuickLook/A.qlgenerator becomes Library/QuickLook Disabled/A.qlgenerator, and the
    // reverse for a disabled item. The path is only computed; whether something already lies there
    // is not looked at.
    return url.parent_path().parent_path() / folder(kind, !isEnabled) / url.filename();
}

const std::set<std::string>& PluginScanner::systemRoots() {
    static const std::set<std::string> roots = [] {
        // Two launch folders and two for each of the five kinds make twelve.
        std::set<std::string> all{"Library/LaunchAgents", "Library/LaunchDaemons"};
        // Each plug-in folder and the sibling a switched-off plug-in is moved to.
        for (const PluginItem::Kind kind : PluginItem::allKinds()) {
            all.insert("Library/" + PluginItem::folder(kind, true));
            all.insert("Library/" + PluginItem::folder(kind, false));
        }
        return all;
    }();
    return roots;
}

// The nesting of the loops gives the order of the result; the names are sorted within one folder
// only, never across folders.
std::vector<PluginItem> PluginScanner::scan(const fs::path& home, const fs::path& systemRoot) {
    std::vector<PluginItem> items;
    for (const auto& [library, isSystem] :
         {std::pair{home / "Library", false}, {systemRoot / "Library", true}})
        for (const PluginItem::Kind kind : PluginItem::allKinds())
            for (const bool enabled : {true, false}) {
                const fs::path folder = library / PluginItem::folder(kind, enabled);
                std::vector<std::string> names = namesIn(folder);
                // Hidden names need their own test, since ".plugin" would pass the extension test.
                // Extensions are matched per kind, so a "saver" bundle in the QuickLook folder is
                // left out.
                std::erase_if(names, [&](const std::string& name) {
                    return name.starts_with(".") ||
                           !PluginItem::bundleExtensions(kind).contains(pluginExtensionOf(name));
                });
                std::stable_sort(names.begin(), names.end(), UnicodeText::canonicallyBefore);
                for (const std::string& name : names)
                    items.push_back(PluginItem{.url = folder / name,
                                               .kind = kind,
                                               .isEnabled = enabled,
                                               .isSystem = isSystem,
                                               .fileID = FileID::of(folder / name)});
            }
    return items;
}

} // namespace kestrane

// Mixes the same fields that the defaulted comparison uses, so equal items get equal hashes. A
// field that equality ignores must not be added here, or sets and maps could miss an equal item.
std::size_t std::hash<kestrane::PluginItem>::operator()(const kestrane::PluginItem& item) const noexcept {
    kestrane::HashMix mix;
    mix.add(std::filesystem::hash_value(item.url));
    mix.add(std::hash<std::string>{}(kestrane::PluginItem::rawValue(item.kind)));
    mix.add(item.isEnabled);
    mix.add(item.isSystem);
    // Whether there is a file ID is mixed in by itself, as the numbers follow only when there is
    // one.
    mix.add(item.fileID.has_value());
    if (item.fileID) {
        mix.add(std::hash<std::int64_t>{}(item.fileID->device));
        mix.add(std::hash<std::uint64_t>{}(item.fileID->inode));
    }
    return mix.value();
}

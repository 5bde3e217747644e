/*
 * Finds and removes file tiles in the Dock's property-list data. Each public query parses the
 * bytes into a tree of its own, walks the arrays named by tileKeys, and turns each tile into a
 * path that can be compared as plain text. A tile that yields no path is skipped, whereas data
 * that is no dictionary makes the whole query answer nothing. An edit changes the parsed tree and
 * then writes it out as new bytes, so the caller's data stays as it was.
 */
#include "engine/foundation/DockTiles.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListBytes.h"
#include "engine/foundation/UnicodeText.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <set>
#include <string_view>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Freeing the root frees the whole tree, so the nodes found in it are borrowed and must not be
// used once the handle is gone.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Parses XML or binary property-list data; nothing for empty, oversized or unparsable data.
PlistHandle parse(const DockTiles::Data& data) {
    return PlistHandle(
        PropertyListBytes::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

bool isBinary(const DockTiles::Data& data) {
    return plist_is_binary(reinterpret_cast<const char*>(data.data()),
                           static_cast<std::uint32_t>(data.size())) != 0;
}

plist_t dictionaryItem(plist_t dictionary, const char* key) {
    // A null or wrongly typed parent gives null, so a malformed tile ends as one without a path
    // instead of reaching libplist with the wrong node type.
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) return nullptr;
    return plist_dict_get_item(dictionary, key);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoded path of a "file://" URL string. Only a local host (none or "localhost") names a
// file here; a broken escape, an embedded NUL or bytes that are not UTF-8 name none.
std::optional<std::string> pathOfFileURL(std::string_view url) {
    std::string_view rest = url.substr(7);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, slash);
    if (!host.empty() && !UnicodeText::equalIgnoringCase(host, "localhost")) return std::nullopt;
    rest = rest.substr(slash);
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of
    // the file name.
    const auto end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must be there: "/a%2" has its '%' at 2 and size 4, so 2 + 2 >= 4 refuses it,
        // while "/a%20" has size 5 and decodes to a trailing space (2 * 16 + 0 = 32).
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = hexValue(rest[i + 1]);
        const int low = hexValue(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked after decoding because escapes can produce these bytes too: "%00" would cut the path
    // short wherever it is used as a C string.
    if (path.find('\0') != std::string::npos || !UnicodeText::isValidUtf8(path)) return std::nullopt;
    return path;
}

std::vector<plist_t> tilesOf(plist_t list) {
    std::vector<plist_t> tiles;
    // A missing key counts as an empty list, so preferences without one of the two arrays can
    // still be read.
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) return tiles;
    const auto count = plist_array_get_size(list);
    for (std::uint32_t i = 0; i < count; ++i)
        tiles.push_back(plist_array_get_item(list, i));
    return tiles;
}

} // namespace

const std::vector<std::string>& DockTiles::tileKeys() {
    static const std::vector<std::string> keys = {"persistent-apps", "persistent-others"};
    return keys;
}

std::optional<std::string> DockTiles::path(void* tile, const Resolver& resolving) {
    if (PropertyListBytes::string(dictionaryItem(tile, "tile-type")) != "file-tile") return std::nullopt;
    const plist_t tileData = dictionaryItem(tile, "tile-data");
    if (!tileData || plist_get_node_type(tileData) != PLIST_DICT) return std::nullopt;
    const plist_t fileData = dictionaryItem(tileData, "file-data");
    if (!fileData || plist_get_node_type(fileData) != PLIST_DICT) return std::nullopt;
    const auto text = PropertyListBytes::string(dictionaryItem(fileData, "_CFURLString"));
    if (!text) return std::nullopt;

    std::optional<std::string> path;
    if (text->starts_with("file://")) {
        path = pathOfFileURL(*text);
    } else if (!text->empty() && text->front() == '/' && text->find('\0') == std::string::npos &&
               UnicodeText::isValidUtf8(*text)) {
        // A relative path would be taken against whatever folder this process runs in.
        path = *text;
    }
    if (!path) return std::nullopt;

    // Decided before anything resolves the path, because resolving touches the file system and
    // could hang on a mount that does not answer.
    if (CanonicalPath::mayWaitOnNetwork(*path, {})) return CanonicalPath::lexical(*path);
    return resolving ? resolving(fs::path(*path)) : CanonicalPath::of(fs::path(*path));
}

std::optional<std::vector<std::string>> DockTiles::paths(const Data& preferences) {
    const auto root = parse(preferences);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    std::vector<std::string> found;
    for (const auto& key : tileKeys())
        for (const plist_t tile : tilesOf(plist_dict_get_item(root.get(), key.c_str())))
            if (auto tilePath = path(tile)) found.push_back(std::move(*tilePath));
    return found;
}

std::optional<bool> DockTiles::contains(const fs::path& url, const std::optional<Data>& preferences) {
    if (!preferences) return std::nullopt;
    const auto found = paths(*preferences);
    // Unreadable data stays distinct from false, which means the tiles were read and none matched.
    if (!found) return std::nullopt;
    const std::string wanted = CanonicalPath::of(url);
    for (const auto& tilePath : *found)
        if (tilePath == wanted) return true;
    return false;
}

std::optional<DockTiles::Removal> DockTiles::removing(const std::vector<fs::path>& urls,
                                                      const Data& preferences) {
    const auto root = parse(preferences);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    // Taken from the original bytes, as the parsed tree is later written back in the same format.
    const bool binary = isBinary(preferences);

    // Canonical spellings in a set: a location given twice, or in two spellings that resolve
    // alike, is one entry.
    std::set<std::string> wanted;
    for (const auto& url : urls)
        wanted.insert(CanonicalPath::of(url));

    std::size_t removed = 0;
    for (const auto& key : tileKeys()) {
        const plist_t list = plist_dict_get_item(root.get(), key.c_str());
        if (!list || plist_get_node_type(list) != PLIST_ARRAY) continue;
        // From the back, so that removing a tile keeps the positions still to be visited.
        for (auto i = plist_array_get_size(list); i-- > 0;) {
            const auto tilePath = path(plist_array_get_item(list, i));
            // A tile without a readable path is kept, since nothing shows that it belongs to one
            // of the locations.
            if (!tilePath || !wanted.contains(*tilePath)) continue;
            plist_array_remove_item(list, i);
            ++removed;
        }
    }
    // The input is handed back without being written anew, so even its byte layout is unchanged.
    if (removed == 0) return Removal{preferences, 0};

    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(root.get(), &bytes, &length);
    else
        plist_to_xml(root.get(), &bytes, &length);
    if (!bytes) return std::nullopt;
    // The buffer belongs to libplist, so its bytes are copied before the matching free function
    // below releases it.
    Data written(reinterpret_cast<const std::uint8_t*>(bytes),
                 reinterpret_cast<const std::uint8_t*>(bytes) + length);
    if (binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    if (written.empty()) return std::nullopt;
    return Removal{std::move(written), removed};
}

std::vector<std::vector<std::string>> DockTiles::importCommands(const std::string& file) {
    // The order matters: the import must be done before the Dock is ended, so that the restarted
    // Dock reads the new tiles. Each argument is a string of its own, so a space in the file path
    // does not split it.
    return {{"/usr/bin/defaults", "import", "com.apple.dock", file}, {"/usr/bin/killall", "Dock"}};
}

const std::string& DockTiles::shownCommand() {
    // Built from importCommands so the text shown follows the commands themselves: one per line,
    // arguments parted by spaces. The placeholder path is only for display and is never expanded
    // here.
    static const std::string text = [] {
        std::string joined;
        for (const auto& arguments : importCommands("$TMPDIR/com.apple.dock.tmp.<UUID>.plist")) {
            if (!joined.empty()) joined += '\n';
            for (std::size_t i = 0; i < arguments.size(); ++i)
                joined += (i == 0 ? "" : " ") + arguments[i];
        }
        return joined;
    }();
    return text;
}

} // namespace kestrane

/*
 * Builds the XML text of a Dock preference list for tests. A path becomes a file URL, a URL
 * becomes a tile, and tiles fill the two arrays of the list, which can then be turned into bytes.
 * Strings are inserted as they are, so characters such as & must already be escaped by the caller.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// Dock preference lists written the way the Dock writes them, for fixtures.
inline std::string dockFileTile(const std::string& urlString, const std::string& type = "file-tile") {
    return "<dict><key>tile-type</key><string>" + type +
           "</string><key>tile-data</key><dict><key>file-data</key><dict>"
           "<key>_CFURLString</key><string>" +
           urlString + "</string><key>_CFURLStringType</key><integer>15</integer></dict></dict></dict>";
}

inline std::string dockFileURL(const std::filesystem::path& path) {
    return "file://" + path.string() + "/";
}

// `extra` lands directly in the top dictionary, ahead of both arrays, so it has to consist of
// whole key and value pairs.
inline std::string dockPlist(const std::vector<std::string>& apps, const std::vector<std::string>& others,
                             const std::string& extra = "<key>autohide</key><true/>") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
                      extra + "<key>persistent-apps</key><array>";
    for (const auto& tile : apps)
        xml += tile;
    xml += "</array><key>persistent-others</key><array>";
    for (const auto& tile : others)
        xml += tile;
    return xml + "</array></dict></plist>\n";
}

inline std::vector<std::uint8_t> dockBytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace kestrane::testing

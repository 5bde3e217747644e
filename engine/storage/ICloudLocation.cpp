/*
 * Builds the readable location of a file in iCloud Drive, such as "iCloud Drive/Notes/list.txt",
 * from its path relative to the home folder. label picks the wording by the first components, and
 * appName supplies the name of an app container, using a table prepared by appNames.
 */
#include "engine/storage/ICloudLocation.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/SafetyPolicy.h"
#include "platform/TextSplit.h"

#include <algorithm>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// An absolute path keeps its root as a first part: "/a//b" becomes "/", "a", "b".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/') parts.emplace_back("/");
    for (const std::string_view name : TextSplit::pieces(path, '/', TextSplit::Empty::dropped))
        parts.emplace_back(name);
    return parts;
}

std::string joined(std::vector<std::string> parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += '/';
        text += parts[i];
    }
    return text;
}

// Changes ASCII letters only; bytes from 0x80 up stay as they are, so UTF-8 sequences are not
// broken.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return text;
}

} // namespace

std::optional<std::string> ICloudLocation::label(const fs::path& url, const fs::path& home,
                                                 const AppNames& appNames) {
    const auto relative = SafetyPolicy::relativeComponents(components(CanonicalPath::of(url)),
                                                           components(CanonicalPath::of(home)));
    // The home folder itself has no label, and the check makes parts[0] below valid.
    if (!relative || relative->empty()) return std::nullopt;
    const auto& parts = *relative;
    if (parts.size() >= 3 && parts[0] == "Library" && parts[1] == "Mobile Documents") {
        if (parts[2] == "com~apple~CloudDocs") {
            std::vector<std::string> label{"iCloud Drive"};
            label.insert(label.end(), parts.begin() + 3, parts.end());
            return joined(std::move(label));
        }
        // In an app container only what lies in Documents gets a label; that component is then
        // left out of the text.
        if (parts.size() == 3 || parts[3] != "Documents") return std::nullopt;
        std::vector<std::string> label{"iCloud Drive", appName(parts[2], appNames)};
        label.insert(label.end(), parts.begin() + 4, parts.end());
        return joined(std::move(label));
    }
    std::vector<std::string> label;
    if (parts[0] == "Desktop")
        label.emplace_back("Schreibtisch");
    else if (parts[0] == "Documents")
        label.emplace_back("Dokumente");
    else
        return std::nullopt;
    label.insert(label.end(), parts.begin() + 1, parts.end());
    return joined(std::move(label));
}

// "iCloud~com~example~Notes" becomes "com.example.Notes" and is looked up in lower case; without
// an entry the last piece, "Notes", is the name.
std::string ICloudLocation::appName(const std::string& container, const AppNames& appNames) {
    std::string identifier = container;
    std::replace(identifier.begin(), identifier.end(), '~', '.');
    if (identifier.rfind("iCloud.", 0) == 0) identifier.erase(0, 7);
    if (const auto found = appNames.find(lowered(identifier)); found != appNames.end()) return found->second;
    const auto names = TextSplit::pieces(identifier, '.', TextSplit::Empty::dropped);
    return names.empty() ? container : std::string(names.back());
}

ICloudLocation::AppNames
ICloudLocation::appNames(const std::vector<std::pair<std::string, std::string>>& apps) {
    AppNames names;
    // Keys are lowered just as appName lowers its lookup. If two identifiers differ only in ASCII
    // case, the later name wins.
    for (const auto& [identifier, name] : apps)
        names[lowered(identifier)] = name;
    return names;
}

} // namespace kestrane

/*
 * Decides by name alone whether a folder counts as a package: the extension is cut off,
 * lower-cased and looked up in one set, built on first use from the safety policy's lists and a
 * fixed list. The disk is never read.
 */
#include "engine/foundation/PackageTable.h"

#include "engine/foundation/SafetyPolicy.h"

namespace kestrane {

const std::set<std::string>& PackageTable::extensions() {
    static const std::set<std::string> all = [] {
        std::set<std::string> set = SafetyPolicy::bundleExtensions();
        const auto& protectedPackages = SafetyPolicy::protectedPackageExtensions();
        set.insert(protectedPackages.begin(), protectedPackages.end());
        set.insert({"xcarchive", "pages", "numbers", "key", "rtfd", "scriv", "sketch", "band", "playground",
                    "xcodeproj", "xcworkspace", "prefpane", "qlgenerator", "mdimporter", "saver", "component",
                    "workflow", "scptd", "docset"});
        return set;
    }();
    return all;
}

std::string PackageTable::extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    // Besides names without a dot and ".key", a name that ends in a dot, such as "Notes.", has no
    // extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string extension(name.substr(dot + 1));
    // Only ASCII letters change ("A" is 65, "a" is 97), so the result does not depend on the
    // locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return extension;
}

bool PackageTable::isPackage(std::string_view folderName) {
    const auto extension = extensionOf(folderName);
    return !extension.empty() && extensions().count(extension) != 0;
}

} // namespace kestrane

#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrane {

// Which folders the Mac shows as one item (packages). Linux has no package bit, so a folder is a
// package when its lower-cased extension names a bundle or document package type.
class PackageTable {
public:
    // Lower-case extensions: the safety policy's bundles and protected packages, the document
    // packages (iWork, RTFD, …) and the other bundle types of the Mac.
    static const std::set<std::string>& extensions();
    // Whether a folder of this name is a package.
    static bool isPackage(std::string_view folderName);
    // The lower-cased text after the last "." of a name; empty without one (or for ".name").
    static std::string extensionOf(std::string_view name);

    PackageTable() = delete;
};

} // namespace kestrane

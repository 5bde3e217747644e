#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestrane {

// The hidden folders that apps keep in the user's home folder, by bundle identifier. The leftover
// finder looks an app's home folders up here; the safety policy takes the top-level entries as the
// home entries a user may opt in to removing.
class HomeFolderCatalog {
public:
    using Table = std::map<std::string, std::vector<std::string>>;

    // Bundle identifier -> home-relative paths, in the order of the built-in rows. Built once.
    static const Table& paths();

    // Top-level home entries of further apps whose identifiers the table does not carry. They are
    // never matched to an app, but a user may still opt in to removing them.
    static const std::vector<std::string>& unmappedTopLevelEntries();

    // Bundle identifier -> home-relative folders that hold the user's own data for that app.
    // Entries without "/" are top-level home entries the safety policy always lets go.
    static const Table& knownUserData();
};

} // namespace kestrane

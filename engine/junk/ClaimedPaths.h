#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrane {

// Canonical paths already given to a category. Two paths overlap when they are equal or one lies
// inside the other (component-wise: "/a/bc" is not inside "/a/b"). Kept sorted, so a lookup costs
// one search per component of the asked path plus one for what lies below it, however many paths
// were claimed.
class ClaimedPaths {
public:
    static bool overlap(std::string_view first, std::string_view second);

    bool overlaps(std::string_view path) const;
    void add(std::string path) { paths_.insert(std::move(path)); }

private:
    std::set<std::string, std::less<>> paths_;
};

} // namespace kestrane

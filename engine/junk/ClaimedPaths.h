#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Canonical paths already given to a category, in the order they were claimed. Two paths overlap
// when they are equal or one lies inside the other (component-wise: "/a/bc" is not inside "/a/b").
class ClaimedPaths {
public:
    static bool overlap(std::string_view first, std::string_view second);

    bool overlaps(std::string_view path) const;
    void add(std::string path) { paths_.push_back(std::move(path)); }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
};

} // namespace kestrane

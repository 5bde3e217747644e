#include "engine/junk/ClaimedPaths.h"

namespace kestrane {

namespace {

bool isInside(std::string_view inner, std::string_view outer) {
    return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
           inner[outer.size()] == '/';
}

} // namespace

bool ClaimedPaths::overlap(std::string_view first, std::string_view second) {
    return first == second || isInside(second, first) || isInside(first, second);
}

bool ClaimedPaths::overlaps(std::string_view path) const {
    // A claimed path that holds this one ends where this one has a separator.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        if (paths_.contains(path.substr(0, slash))) return true;
    // Every claimed path inside this one begins with it and a separator; in byte order they follow
    // straight after that prefix, so the first one at or after it answers.
    std::string below(path);
    below += '/';
    const auto next = paths_.lower_bound(below);
    if (next != paths_.end() && next->starts_with(below)) return true;
    return paths_.contains(path);
}

} // namespace kestrane

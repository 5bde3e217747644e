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
    for (const auto& member : paths_)
        if (overlap(member, path)) return true;
    return false;
}

} // namespace kestrane

#pragma once

#include "platform/HeldFolder.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// Calls visit(folder, name) for every entry of `parent` that is a real folder (a link to one is
// not) and not hidden, in directory order; visit answers whether to go on. Answers false when
// stopped or when visit asked to stop; `unreadable` is set when the listing failed. The folder is
// read through a held folder, which leaves its access time as it was.
template <class Visit>
bool eachVisibleFolder(const std::filesystem::path& parent, const std::stop_token& stop, Visit visit,
                       bool* unreadable = nullptr) {
    std::vector<std::string> names;
    const auto held = HeldFolder::open(parent);
    // The listing's own entry types answer both questions without a look at each entry; only a
    // file system that reports no types is asked, and a link is never followed.
    const bool read = held && held->list([&](const std::string& name, HeldFolder::Kind kind) {
        if (!name.empty() && name.front() != '.' && kind == HeldFolder::Kind::folder) names.push_back(name);
    });
    for (const std::string& name : names) {
        if (stop.stop_requested()) return false;
        if (!visit(parent / name, name)) return false;
    }
    if (!read && unreadable) *unreadable = true;
    return true;
}

} // namespace kestrane

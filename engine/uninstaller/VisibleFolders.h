#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <system_error>

namespace kestrane {

// Calls visit(folder, name) for every entry of `parent` that is a real folder (a link to one is
// not) and not hidden, in directory order; visit answers whether to go on. Answers false when
// stopped or when visit asked to stop; `unreadable` is set when the listing failed.
template <class Visit>
bool eachVisibleFolder(const std::filesystem::path& parent, const std::stop_token& stop, Visit visit,
                       bool* unreadable = nullptr) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(parent, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (stop.stop_requested()) return false;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // The listing's own entry types answer both questions without a look at each entry; only
        // a file system that reports no types is asked, and a link is never followed.
        std::error_code statusError;
        if (it->is_symlink(statusError) || statusError || !it->is_directory(statusError) || statusError)
            continue;
        if (!visit(it->path(), name)) return false;
    }
    if (error && unreadable) *unreadable = true;
    return true;
}

} // namespace kestrane

#pragma once

#include "platform/FileStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrane {

// Opens the folders the storage walks go down into: by path, without following a link, and only
// when the folder opened is the one the parent's listing showed (a folder swapped for another
// between listing and opening, also through a link higher up, is not read).
class FolderOpening {
public:
    // The folder as the parent's listing showed it: device and inode.
    using Identity = FileIdentity;

    // An open folder; closed when it goes.
    class Held {
    public:
        explicit Held(int descriptor) : descriptor_(descriptor) {}
        Held(Held&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        ~Held();
        int descriptor() const { return descriptor_; }

    private:
        int descriptor_;
    };

    // The folder, or nothing with `error` set to the errno (ELOOP also for a swapped folder).
    static std::optional<Held> open(const std::string& path, const std::optional<Identity>& expected,
                                    int* error = nullptr);

    // The text before the last "/"; "/" when that slash comes first; empty without one.
    static std::string parentOf(std::string_view path);
    // The parent, then "/" unless the parent already ends in "/", then the name.
    static std::string join(std::string_view parent, std::string_view name);

    FolderOpening() = delete;
};

} // namespace kestrane

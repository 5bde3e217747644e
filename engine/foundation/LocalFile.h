#pragma once

#include "engine/foundation/FileID.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <variant>
#include <vector>

namespace kestrane {

// Opens a user's file for reading only when it is a regular file whose content is on this
// machine, without following a link and without opening anything but the file it examined, and
// refuses files above the caller's size limit. A path is walked from "/" one folder at a time:
// links the system's layout placed (in folders only root may change, such as a home kept on
// another volume) are followed, any other link on the way refuses the file. Changes nothing on
// disk and keeps no state.
class LocalFile {
public:
    struct Refusal {
        enum class Kind { cannotOpen, notLocal, tooLarge };
        Kind kind = Kind::notLocal;
        int error = 0; // errno, for cannotOpen only (ELOOP for a link, which is never opened)
        bool operator==(const Refusal&) const = default;
        static Refusal cannotOpen(int error) { return {Kind::cannotOpen, error}; }
        static Refusal notLocal() { return {Kind::notLocal, 0}; }
        static Refusal tooLarge() { return {Kind::tooLarge, 0}; }
    };

    using Status = FileStamp;

    // A read-only descriptor that is closed when the handle goes.
    class Handle {
    public:
        explicit Handle(int descriptor) : descriptor_(descriptor) {}
        Handle(Handle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();
        int descriptor() const { return descriptor_; }

    private:
        int descriptor_ = -1;
    };

    // The opening step: a name in an open folder and open flags to a descriptor, or a negative value
    // with errno set.
    using OpenStep = std::function<int(int folder, const char* name, int flags)>;
    // Whether a file's content is elsewhere (not on this machine).
    using DatalessTest = std::function<bool(std::uint64_t device, std::uint64_t inode)>;

    static constexpr std::int64_t noLimit = std::numeric_limits<std::int64_t>::max();

    // A descriptor the caller owns and must close (FileReading::close), or exactly one refusal; a refusal
    // never leaves a descriptor open. The steps and the dataless test can be replaced; every caller but the
    // tests uses the defaults.
    static std::variant<int, Refusal> openDescriptor(const std::filesystem::path& file,
                                                     std::int64_t maximumSize);
    static std::variant<int, Refusal> openDescriptor(const std::filesystem::path& file,
                                                     std::int64_t maximumSize, const OpenStep& open,
                                                     const DatalessTest& isDataless);
    // The same for the entry `name` of a folder the caller holds open (any descriptor openat
    // accepts, O_PATH too), refused as notLocal unless the file opened is `expected` where given.
    static std::variant<int, Refusal> openDescriptorAt(int folder, const std::string& name,
                                                       std::int64_t maximumSize,
                                                       const std::optional<FileID>& expected = std::nullopt);
    static std::variant<int, Refusal> openDescriptorAt(int folder, const std::string& name,
                                                       std::int64_t maximumSize,
                                                       const std::optional<FileID>& expected,
                                                       const OpenStep& open, const DatalessTest& isDataless);
    // The stamp (device, inode, length, times) of a regular file whose content is here; nothing
    // otherwise.
    static std::optional<Status> status(const std::filesystem::path& file);
    static std::optional<Status> status(const std::filesystem::path& file, const DatalessTest& isDataless);
    // The file opened without size limit, or nothing on any refusal.
    static std::optional<Handle> open(const std::filesystem::path& file);
    // The whole content, or nothing on a refusal, a read error, and for an empty file.
    static std::optional<std::vector<std::uint8_t>> contents(const std::filesystem::path& file,
                                                             std::int64_t maximumSize);

    static int systemOpen(int folder, const char* name, int flags);

    LocalFile() = delete;
};

} // namespace kestrane

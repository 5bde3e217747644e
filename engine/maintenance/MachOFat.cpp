#include "engine/maintenance/MachOFat.h"

#include "platform/AtomicFile.h"
#include "platform/FileMetadata.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t subtypeMask = 0x00FFFFFF;
constexpr std::uint32_t arm64eSubtype = 2;

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Also for the files opened to be read (FileReading), which may have an access time to put back.
    ~Descriptor() { FileReading::close(fd); }
};

// Opens a regular file for reading without following a link or blocking; its size in `size`.
int openRegular(const fs::path& file, std::uint64_t& size) {
    const int fd = FileReading::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        FileReading::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

[[noreturn]] void fail(const fs::path& file, int error) {
    throw fs::filesystem_error("thin", file, std::error_code(error, std::generic_category()));
}

} // namespace

bool MachOFat::isIntel(const FatSlice& slice) {
    return (slice.cpuType & ~MachOFile::cpu64BitFlag) == MachOFile::cpuI386;
}

bool MachOFat::isKeepableArm64(const FatSlice& slice) {
    return slice.cpuType == MachOFile::cpuArm64 && (slice.cpuSubtype & subtypeMask) != arm64eSubtype;
}

std::optional<std::vector<FatSlice>> MachOFat::slices(const fs::path& file) {
    std::uint64_t size = 0;
    const Descriptor opened(openRegular(file, size));
    if (opened.fd < 0) return std::nullopt;
    return MachOFile::universalTable(opened.fd, size);
}

std::optional<FatSlice> MachOFat::keptSlice(const std::vector<FatSlice>& slices) {
    const auto arm = std::count_if(slices.begin(), slices.end(), isKeepableArm64);
    if (arm != 1) return std::nullopt;
    if (std::none_of(slices.begin(), slices.end(), isIntel)) return std::nullopt;
    if (!std::all_of(slices.begin(), slices.end(),
                     [](const FatSlice& s) { return isIntel(s) || isKeepableArm64(s); }))
        return std::nullopt;
    return *std::find_if(slices.begin(), slices.end(), isKeepableArm64);
}

bool MachOFat::holdsIntelOnly(const fs::path& file) {
    std::uint64_t size = 0;
    const Descriptor opened(openRegular(file, size));
    if (opened.fd < 0) return false;
    if (const auto table = MachOFile::universalTable(opened.fd, size))
        return std::all_of(table->begin(), table->end(), isIntel);
    const auto head = MachOFile::littleHead(opened.fd);
    if (!head) return false;
    if (head->first == MachOFile::thinMagic) return head->second == MachOFile::cpuI386;
    if (head->first == MachOFile::thinMagic64) return head->second == MachOFile::cpuX86_64;
    return false;
}

void MachOFat::thin(const fs::path& file, const FatSlice& slice) {
    // The folder is held from here on: the new file, the source and the rename all stay in it,
    // whatever happens to the path meanwhile.
    const fs::path folderPath = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) fail(file, errno);
    const std::string name = file.filename().string();
    const Descriptor source(
        ::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (source.fd < 0) fail(file, errno);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0) fail(file, errno);
    if (!S_ISREG(info.st_mode)) fail(file, EINVAL);

    // Private to this user until it takes the file's own owner and modes.
    AtomicFile thinned(folder.fd, name, 0600);
    if (thinned.error() != 0) fail(file, thinned.error());
    const ssize_t copied =
        copyFully(source.fd, slice.offset, thinned.fd(), static_cast<std::size_t>(slice.size));
    if (copied < 0) fail(file, errno);
    if (static_cast<std::uint64_t>(copied) != slice.size) fail(file, EIO);
    if (const int error = FileMetadata::copy(source.fd, thinned.fd()); error != 0) fail(file, error);
    if (const int error = thinned.flush(); error != 0) fail(file, error);
    // The name must still be the file that was read; one swapped in meanwhile is not replaced.
    struct stat now {};
    if (::fstatat(folder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) fail(file, errno);
    if (now.st_dev != info.st_dev || now.st_ino != info.st_ino) fail(file, ESTALE);
    if (const int error = thinned.commit(); error != 0) fail(file, error);
}

} // namespace kestrane

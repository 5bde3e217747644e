#include "engine/maintenance/MachOFat.h"

#include "platform/AtomicReplace.h"
#include "platform/FileMetadata.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t subtypeMask = 0x00FFFFFF;
constexpr std::uint32_t arm64eSubtype = 2;
constexpr std::size_t copyBuffer = 0x100000;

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

std::string temporarySuffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix)
        c = letters[pick(random)];
    return suffix;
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

    std::string temporary;
    Descriptor target;
    for (int attempt = 0; attempt < 100 && target.fd < 0; ++attempt) {
        temporary = "." + name + ".thin-" + temporarySuffix();
        target.fd = ::openat(folder.fd, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (target.fd < 0 && errno != EEXIST) fail(file, errno);
    }
    if (target.fd < 0) fail(file, EEXIST);
    const auto discard = [&](int error) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        fail(file, error);
    };

    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(copyBuffer, slice.size)), '\0');
    for (std::uint64_t copied = 0; copied < slice.size;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), slice.size - copied));
        const ssize_t got = preadFully(source.fd, buffer.data(), wanted, slice.offset + copied);
        if (got < 0) discard(errno);
        if (static_cast<std::size_t>(got) != wanted) discard(EIO);
        if (!writeFully(target.fd, buffer.data(), wanted)) discard(errno);
        copied += wanted;
    }
    if (const int error = FileMetadata::copy(source.fd, target.fd); error != 0) discard(error);
    if (::fsync(target.fd) != 0) discard(errno);
    // The name must still be the file that was read; one swapped in meanwhile is not replaced.
    struct stat now {};
    if (::fstatat(folder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) discard(errno);
    if (now.st_dev != info.st_dev || now.st_ino != info.st_ino) discard(ESTALE);
    if (const int error = replaceAtomicallyAt(folder.fd, temporary, folder.fd, name, FolderFlush::none);
        error != 0)
        discard(error);
}

} // namespace kestrane

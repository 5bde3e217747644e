#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <sys/types.h>

namespace kestrane {

// A file written and read past the page cache, for measuring the device rather than memory:
// O_DIRECT where the file system takes it (buffer, length and offset aligned); where it refuses,
// plain calls, with the cached pages dropped after the flush and before reading. Errors are the
// system's error numbers. One descriptor, closed when the object goes.
class UncachedFile {
public:
    static constexpr std::size_t alignment = 4096;

    // A buffer aligned for direct transfers.
    class Buffer {
    public:
        explicit Buffer(std::size_t size);
        std::uint8_t* data() const { return data_.get(); }
        std::size_t size() const { return size_; }
        // Fills the buffer with random bytes (getrandom), which nothing can compress or share.
        void randomize();

    private:
        struct Free {
            void operator()(std::uint8_t* bytes) const;
        };
        std::unique_ptr<std::uint8_t, Free> data_;
        std::size_t size_;
    };

    // Creates the file exclusively (mode 0600), without following a link: on an error (EEXIST for
    // a name taken) nothing was created and the name is not ours to remove. The file is held
    // locked (flock) while this object has it open, which tells it from one a killed run left.
    static UncachedFile create(const std::filesystem::path& path);
    // Removes the files killed runs left in `folder`: regular files of this user whose names
    // `isLeftover` accepts and which no created file holds locked, each looked at and removed by
    // name in the folder held open, never through a link. How many went.
    static std::size_t removeLeftovers(const std::filesystem::path& folder,
                                       const std::function<bool(std::string_view name)>& isLeftover);
    static UncachedFile openForReading(const std::filesystem::path& path);

    UncachedFile(UncachedFile&& other) noexcept;
    UncachedFile& operator=(UncachedFile&&) = delete;
    UncachedFile(const UncachedFile&) = delete;
    ~UncachedFile();

    bool isOpen() const { return fd_ >= 0; }
    // The error of the open; 0 when it succeeded.
    int openError() const { return openError_; }

    // Writes all bytes; short writes and interruptions go on. 0 or the error number.
    int write(const std::uint8_t* bytes, std::size_t size);
    // Reads up to `size` bytes: the count, 0 at the end, -1 with errno set on an error.
    ssize_t read(std::uint8_t* bytes, std::size_t size);
    // fsync (the whole flush to the device), then the cached pages dropped: 0 or the error number.
    int flush();
    // 0 or the error number of close.
    int close();

    // Whether the folder lies in memory (tmpfs, ramfs), where no device can be measured.
    static bool isInMemory(const std::filesystem::path& folder);

private:
    UncachedFile(int fd, int openError, bool direct) : fd_(fd), openError_(openError), direct_(direct) {}
    // Drops O_DIRECT before a transfer it would refuse (an unaligned length or buffer).
    void allowTransfer(const std::uint8_t* bytes, std::size_t size);
    void dropCachedPages() const;

    int fd_;
    int openError_;
    bool direct_;
};

} // namespace kestrane

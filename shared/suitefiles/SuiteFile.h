#pragma once

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileStatus.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane {

// Reading and writing the suite's own small files.
class SuiteFile {
public:
    // A failed read or write; what() is a German sentence naming the file, `errorNumber` the cause.
    class IoError : public Error {
    public:
        IoError(const std::string& message, int errorNumber) : Error(message), errorNumber_(errorNumber) {}
        int errorNumber() const noexcept { return errorNumber_; }

    private:
        int errorNumber_;
    };

    // Writes the bytes to a new file beside `file`, flushes it to disk and renames it over `file`,
    // so a reader sees the old or the new document, never a part of one. The folder must exist.
    // The file is created with `mode` under the umask: the suite's files (what was removed, the
    // settings) are private by default, so no other user can read them even for a moment.
    static void writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                                unsigned mode = 0600);
    // The same for a document given as pieces in order, written without joining them first.
    static void writeAtomically(const std::filesystem::path& file, std::span<const std::string_view> pieces,
                                unsigned mode = 0600);
    // The same for the file `name` in a held folder (the suite's own folders): the new file is
    // made in that very folder and renamed over the name there, whatever the path now names.
    static void writeAtomically(int folder, const std::string& name, std::string_view bytes,
                                unsigned mode = 0600);

    class HeldFile;

    // writeAtomically for a document that is still being made: the parts go to the new file as
    // they come, and the disk starts taking them while later parts are made, so commit() waits
    // only for the last of them. A writer destroyed before commit() removes its new file and
    // leaves `file` as it was. Throws IoError.
    class AtomicWriter {
    public:
        explicit AtomicWriter(const std::filesystem::path& file, unsigned mode = 0600);
        // The file `name` in the held folder `folder` (a descriptor the writer does not keep).
        AtomicWriter(int folder, const std::string& name, unsigned mode = 0600);
        ~AtomicWriter();
        AtomicWriter(const AtomicWriter&) = delete;
        AtomicWriter& operator=(const AtomicWriter&) = delete;

        void write(std::span<const std::string_view> pieces);
        void write(std::string_view bytes) { write(std::span<const std::string_view>(&bytes, 1)); }
        // `size` bytes from `offset` of `from`, copied file to file without passing through this
        // process where the file system can. Throws IoError, with EIO where `from` ends early.
        void copy(const HeldFile& from, std::uint64_t offset, std::uint64_t size);
        // Flushes the new file, renames it over `file` and flushes the folder. A large file
        // replaced gives back its blocks a moment later, off the caller's thread.
        void commit();

    private:
        void startWriteBackOnce();

        std::filesystem::path file_; // as the errors name it
        std::optional<AtomicFile> atomic_;
        std::uint64_t written_ = 0;
        std::uint64_t started_ = 0; // bytes handed to the disk so far
    };

    // Removes the new files that writers of `file` killed before their commit left beside it: only
    // names of the very form AtomicWriter gives them, only regular files of this user, each looked
    // at and removed by name without following a link. The caller makes sure that no writer of
    // `file` is at work (it holds the file's lock). Answers how many went; never throws.
    static std::size_t removeUnfinishedWrites(const std::filesystem::path& file);
    static std::size_t removeUnfinishedWrites(int folder, const std::string& name);

    // Moves a file that cannot be decoded out of the way, beside it under a dated name
    // ("<stem>-unreadable-20250301T140509Z-001<extension>"), never over an earlier one. Answers
    // the new path, or nothing with errno set when it could not be moved.
    static std::optional<std::filesystem::path> setAside(const std::filesystem::path& file);
    // The same for `name` in a held folder; answers the new name.
    static std::optional<std::string> setAside(int folder, const std::string& name);

    // Which file a path names and in which state, with its change time: writing the file anew
    // (always a new file here) or changing its bytes in place gives another stamp.
    using Stamp = FileStamp;

    // The whole content of a regular file of this user, never read through a link at its name;
    // throws IoError (errno ENOENT when it is missing, ELOOP for a link, EPERM for another
    // account's file, EINVAL for anything but a regular file).
    static std::string readAll(const std::filesystem::path& file);
    // The same, read straight into a string with at least `spare` bytes of capacity after the
    // text, and the file's stamp as it was opened.
    static std::string readAll(const std::filesystem::path& file, std::size_t spare, Stamp& stamp);
    // The same for the file `name` in a held folder.
    static std::string readAll(int folder, const std::string& name, std::size_t spare, Stamp& stamp);
    // `size` bytes from `offset` of the file, provided it still has `stamp` when opened; nothing
    // when it is missing, unreadable, has another stamp or ends before.
    static std::optional<std::string> readRange(const std::filesystem::path& file, const Stamp& stamp,
                                                std::uint64_t offset, std::size_t size);
    // The stamp of the regular file at the path now (a link at the name is none); nothing when
    // there is none or it cannot be read.
    static std::optional<Stamp> stampOf(const std::filesystem::path& file);

    // A file held open as it was when it had `stamp`: read or copied from in parts while it is
    // replaced at its path, and asked afterwards whether it kept that stamp throughout (bytes
    // changed in place change it).
    class HeldFile {
    public:
        // Nothing when the path names no regular file of this user with that stamp now.
        static std::shared_ptr<const HeldFile> open(const std::filesystem::path& file, const Stamp& stamp);
        ~HeldFile();
        HeldFile(const HeldFile&) = delete;
        HeldFile& operator=(const HeldFile&) = delete;

        const std::filesystem::path& path() const { return path_; }
        // `size` bytes from `offset`; nothing when the file ends before or cannot be read.
        std::optional<std::string> read(std::uint64_t offset, std::size_t size) const;
        // Whether the file still has the stamp it was opened with.
        bool unchanged() const;

    private:
        HeldFile(std::filesystem::path path, int fd, const Stamp& stamp);
        friend class AtomicWriter;

        std::filesystem::path path_;
        int fd_;
        Stamp stamp_;
    };

private:
    static std::string readOpened(int fd, const std::filesystem::path& file, std::size_t spare, Stamp& stamp);
};

} // namespace kestrane

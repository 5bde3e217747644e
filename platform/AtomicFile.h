#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kestrane {

// A file written anew in a held folder and put in the place of the old one in one step: a reader
// of the name sees the old file or the new one, never a part of one. The new file is made beside
// it with O_EXCL as ".<name>.<random>.tmp" in the very folder the caller holds (a link or a file
// planted at that name is never written through), filled, flushed, renamed over the name in the
// same folder by the atomic replace, and the folder flushed. The writer keeps its own descriptor
// of the folder, so the caller's may go. A writer destroyed before commit() removes its new file
// and leaves the name as it was. Used by one thread at a time.
class AtomicFile {
public:
    // Starts the new file for `name` in `folder` with `mode` under the umask; error() says whether
    // it could be made.
    AtomicFile(int folder, std::string name, unsigned mode);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // 0 while the writer works, else the error number of the step that failed.
    int error() const { return error_; }
    // The new file's descriptor, for bytes copied into it or its metadata set; -1 after flush(),
    // commit() or a failure.
    int fd() const { return fd_; }
    // The held folder's descriptor, for looking at the name before it is replaced.
    int folder() const { return folder_; }
    const std::string& name() const { return name_; }

    // Appends the pieces in order: 0 or the error number.
    int write(std::span<const std::string_view> pieces);
    int write(std::string_view bytes) { return write(std::span<const std::string_view>(&bytes, 1)); }
    // Flushes the new file to disk and closes it, for a caller that looks at the name once more
    // between the flush and the replace: 0 or the error number (the new file removed again).
    // commit() flushes by itself where this was not called.
    int flush();
    // Flushes the new file, renames it over the name and flushes the folder: 0 or the error number
    // (the new file removed again).
    int commit();

    // The whole file in one go: 0 or the error number.
    static int replace(int folder, const std::string& name, std::span<const std::string_view> pieces,
                       unsigned mode);
    static int replace(int folder, const std::string& name, std::string_view bytes, unsigned mode) {
        return replace(folder, name, std::span<const std::string_view>(&bytes, 1), mode);
    }

    // Removes the new files that writers of `name` killed before their commit left in `folder`:
    // only names of the very form this writer gives them, only regular files of this user, each
    // looked at and removed by name without following a link. The caller makes sure that no
    // writer of `name` is at work. Answers how many went.
    static std::size_t removeUnfinished(int folder, const std::string& name);

private:
    void fail(int error);

    int folder_ = -1;
    std::string name_;
    std::string temporary_;
    int fd_ = -1;
    int error_ = 0;
    bool flushed_ = false;
};

} // namespace kestrane

#pragma once

#include "platform/FdGuard.h"

#include <filesystem>
#include <string>

namespace kestrane {

// A folder of the suite that only its user may enter (the data, settings and cache folders),
// held by descriptor: what lies in it stays private even where the home can be entered by others,
// and nothing of the suite is ever read from or written to another account's folder.
//
// The folder is reached from "/" one name at a time along the path as given. Every folder on the
// way belongs to this user or to root and may be written by nobody else (a sticky folder of root,
// such as /tmp, lets nobody replace what others made in it, and passes). A link on the way is
// followed only when it belongs to this user or to root, its target walked by the same rule, so a
// linked ~/.config of the user's own keeps working. The suite's folder itself, the last name, is
// no link, belongs to this user and is closed to everybody else (0700 when made here).
class PrivateFolder {
public:
    enum class Refusal {
        none,
        foreign,      // a folder (or a link) on the way, or the suite's folder, is another account's
        openToOthers, // a folder on the way may be written by others
        link,         // the suite's folder itself is a link
        notFolder,    // something other than a folder at a name on the way
        failed,       // the system refused a step (error())
    };

    // Holds the folder at `folder` (a relative path taken from the working folder). With `create`, missing
    // folders are made on the way with mode 0700; without, a missing folder is reported as missing(), which
    // is no refusal.
    static PrivateFolder hold(const std::filesystem::path& folder, bool create);

    PrivateFolder() = default;
    PrivateFolder(PrivateFolder&& other) noexcept = default;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept = default;

    bool held() const { return fd_.get() >= 0; }
    // The held folder's descriptor (readable, for listing and flushing); -1 unless held.
    int fd() const { return fd_.get(); }
    // A name on the way, or the folder itself, does not exist (and was not to be made).
    bool missing() const { return missing_; }
    Refusal refusal() const { return refusal_; }
    // The folder (or link) the refusal names, as the walk reached it.
    const std::filesystem::path& refused() const { return refused_; }
    int error() const { return error_; }
    // The folder as it was asked for.
    const std::filesystem::path& path() const { return path_; }
    // Why the folder is not used, in German, naming the folder refused; empty when held or missing.
    std::string message() const;

    // Opens `name` in the folder `folder` without following a link and only when it is a regular
    // file of this user (O_CREAT in `flags` makes it with mode 0600 under the umask where it is
    // missing). The descriptor, or -errno: ELOOP for a link, EPERM for another account's file,
    // EINVAL for anything but a regular file.
    static int openFile(int folder, const std::string& name, int flags);

    // Takes the group's and others' rights from an open file or folder of this user; anything of
    // another user stays as it is. 0 or the error number.
    static int closeToOthers(int fd);

private:
    static void walk(PrivateFolder& held, const std::filesystem::path& folder, bool create);
    static void takeOwn(PrivateFolder& held, int way, const std::filesystem::path& at, const std::string& own,
                        bool create);

    FdGuard fd_;
    bool missing_ = false;
    Refusal refusal_ = Refusal::none;
    std::filesystem::path refused_;
    std::filesystem::path path_;
    int error_ = 0;
    bool refusedLink_ = false; // the refusal names a link on the way
};

} // namespace kestrane

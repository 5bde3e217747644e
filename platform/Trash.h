#pragma once

#include "platform/HeldEntry.h"
#include "platform/TrashError.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// The desktop's Trash (the freedesktop.org Trash layout): the home trash under
// $XDG_DATA_HOME/Trash and, for items on other file systems, the trash at the top of their
// volume. Items are only ever renamed into a trash, never copied and never deleted.
class Trash {
public:
    // $XDG_DATA_HOME/Trash, with XDG_DATA_HOME taken from the environment when it is an absolute
    // path, else `home`/.local/share/Trash.
    static std::filesystem::path homeTrash(const std::filesystem::path& home);

    // Moves the held entry into the trash for its file system and answers its path under
    // "files/". The ".trashinfo" file is written first (exclusively, under a name unique in the
    // trash), then the entry is renamed from its held folder into the held "files/" folder without
    // replacing anything; when the rename fails the info file is removed again. An entry that is no
    // longer the one that was reached is not moved (or is put back at once when it was swapped in
    // the very moment of the rename): TrashError with code `changedCode`. Throws TrashError (German
    // message) when the entry cannot be trashed; it is then untouched.
    static std::filesystem::path moveToTrash(const HeldEntry& entry, const std::filesystem::path& home);
    // The same for a path whose folder's way the caller trusts (the folder is held, the last name
    // is not followed).
    static std::filesystem::path moveToTrash(const std::filesystem::path& item,
                                             const std::filesystem::path& home);

    // Puts a trashed entry back: renames it from its held folder, a bin's items folder, to the held
    // place without replacing anything, then removes its info file through the bin that folder lies
    // in, following no link. Answers 0, or the rename's error number (EEXIST: the place is taken),
    // the entry and its info file then untouched.
    static int restore(const HeldEntry& trashed, const HeldEntry& place);

    // The original path, percent-encoded as "Path=" holds it, that the info file of a trashed entry
    // names: read through the bin the entry's held folder lies in, following no link. Absent when
    // the folder is no bin's items folder or the info file is missing, unreadable or has no path.
    static std::optional<std::string> recordedPath(const HeldEntry& trashed);

    // A bin's folder of items ("files/"); the info files lie beside it.
    static std::filesystem::path itemsFolder(const std::filesystem::path& bin);
    // The names of a bin's two folders, for those who walk a bin by its held descriptor.
    static constexpr std::string_view itemsFolderName = "files";
    static constexpr std::string_view infoFolderName = "info";
    // The info file that belongs to an item straight in a bin's items folder; absent for any other
    // path.
    static std::optional<std::filesystem::path> infoFileOf(const std::filesystem::path& trashed);
    // Removes the info file of an item that left its bin another way (the bin's own path is the
    // caller's to trust; its info folder is not followed when it is a link).
    static void forgetInfo(const std::filesystem::path& trashed);

    // The German text of a move that failed with the error number `code`.
    static std::string failureText(const std::filesystem::path& item, int code);

    // TrashError's code for an entry that changed between its check and its move.
    static constexpr int changedCode = ESTALE;

    // The trash of a volume whose top folder is `topdir`: "$topdir/.Trash/$uid" when
    // "$topdir/.Trash" is a real folder with the sticky bit, else "$topdir/.Trash-$uid";
    // created as needed (mode 0700). Absent when neither is usable (a symbolic link, a folder of
    // another user, not creatable).
    static std::optional<std::filesystem::path> volumeTrash(const std::filesystem::path& topdir, uid_t uid);

    // One Trash folder of the user: the home trash, or one on a mounted volume.
    struct Bin {
        std::filesystem::path folder;
        // The mount point's last component; absent for the home trash.
        std::optional<std::string> volumeName;
        bool operator==(const Bin&) const = default;
    };

    // The user's Trash folders, without creating any: the home trash first (whether it exists
    // or not), then for each mount of the table (a mountinfo text) ordered by the mount point's
    // last component: "$topdir/.Trash/$uid" (when ".Trash" is a real folder with the sticky bit)
    // and "$topdir/.Trash-$uid", each only when it is present and no symbolic link, or when it
    // cannot be examined (it may be there; its reader then finds it unreadable). Mount points
    // that are links, the root and file systems that may wait on a server are skipped.
    static std::vector<Bin> bins(const std::filesystem::path& home, std::string_view mountinfo, uid_t uid);

    // What emptying one bin did: entries of "files/" removed, and those that stayed.
    struct Emptied {
        std::size_t removed = 0;
        std::size_t failed = 0;
    };

    // Deletes everything in the bin for good: each entry of "files/" is removed through the held
    // folder without following any link and without leaving its file system, then the info files
    // whose item is gone, and "directorysizes" keeps only the lines of items that stayed. A bin
    // folder (or its "files"/"info") that is a link is not touched.
    static Emptied empty(const Bin& bin);

    // The percent-encoded form of an absolute path, as the info file's "Path=" key holds it.
    static std::string encodePath(std::string_view path);
};

} // namespace kestrane

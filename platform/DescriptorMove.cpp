/*
 * Moves an entry in steps that each rest on the one before: split both paths, hold the two
 * existing folders, let the caller judge the entry, create or open the destination folder, check
 * it, rename. Every refusal comes before the rename, so the entry then stays where it was, though
 * a newly created destination folder remains.
 */
#include "platform/DescriptorMove.h"

#include "platform/DescriptorRemoval.h"
#include "platform/Error.h"
#include "platform/ExclusiveRename.h"
#include "platform/RootedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

std::optional<std::string> DescriptorMove::move(std::string_view from, std::string_view to,
                                                const std::set<std::uint32_t>& trustedOwners,
                                                const MayTake& mayTake) {
    std::string fromFolder;
    std::string name;
    std::string toFolder;
    std::string toName;
    std::string above;
    std::string toFolderName;
    // The destination is split twice: for /a/b/c the new name is c, the folder to create is b, and
    // the folder held is the one above b.
    if (!RootedFolder::split(from, fromFolder, name) || !RootedFolder::split(to, toFolder, toName) ||
        !RootedFolder::split(toFolder, above, toFolderName))
        return "Der Pfad bezeichnet keinen verschiebbaren Eintrag.";

    const RootedFolder source = RootedFolder::open(fromFolder, trustedOwners);
    const RootedFolder target = RootedFolder::open(above, trustedOwners);
    if (!source.held() || !target.held())
        return "Ein Ordner auf dem Weg ist ein Link, fehlt, gehört nicht dem System oder ist für andere "
               "beschreibbar.";
    if (mayTake) {
        // A link is judged as itself, not as its target. judged() reads the identity again and
        // asks mayTake only when both reads agree.
        struct stat entry {};
        if (::fstatat(source.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return systemReason("Der Eintrag ließ sich nicht prüfen", errno);
        if (!DescriptorRemoval::judged(source.fd(), name, entry, mayTake))
            return DescriptorRemoval::notTheConfirmedEntry();
    }
    // Creates only this last folder; those above it must exist. Something already there is
    // accepted for now, and the open and the owner check below decide whether it will do.
    if (::mkdirat(target.fd(), toFolderName.c_str(), 0755) != 0 && errno != EEXIST)
        return systemReason("Der Zielordner ließ sich nicht anlegen", errno);
    const int folder = RootedFolder::openBelow(target.fd(), toFolderName, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return systemReason("Der Zielordner ließ sich nicht öffnen", -folder);
    struct stat info {};
    // Checks the opened descriptor rather than the name, so the folder judged is the very one the
    // rename uses.
    if (::fstat(folder, &info) != 0 || !RootedFolder::trusted(info, trustedOwners)) {
        ::close(folder);
        return "Der Zielordner gehört nicht dem System oder ist für andere beschreibbar.";
    }
    const int error = renameExclusivelyAt(source.fd(), name, folder, toName);
    ::close(folder);
    if (error == 0) return std::nullopt;
    if (error == EEXIST) return "Am Ziel liegt schon etwas.";
    return systemReason("Der Eintrag ließ sich nicht verschieben", error);
}

} // namespace kestrane

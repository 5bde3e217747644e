/*
 * Measures the user's Trash bins, words the question asked before emptying them and lists the app
 * bundles in a folder. bins() hands what Trash::bins finds to measure(), which classifies the
 * folder with presence(), opens it as a HeldFolder and runs tallyEntries() over the items and then
 * the info folder. Both runs feed one tally, so a file linked from both counts once. A bin that
 * cannot be opened or listed to its end has neither size nor count, which emptyConfirmation()
 * words as an unknown size.
 */
#include "engine/maintenance/TrashInspector.h"

#include "engine/foundation/ByteCount.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/HeldFolder.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view finderMetadata = ".DS_Store";

// Linked files are stored under their identity instead of added: a 4096-byte file met under two
// names in two subtrees stays one entry of 4096, not 8192.
void merge(FileSizer::Tally& into, const FileSizer::Tally& part) {
    into.single += part.single;
    for (const auto& [inode, size] : part.linked)
        into.linked[inode] = size;
}

// Adds the entries of one folder of the bin to the tally; answers the number of entries, or
// nothing when the folder could not be read to its end. A missing folder is empty.
std::optional<std::int64_t> tallyEntries(const HeldFolder& bin, const std::string& name, const fs::path& home,
                                         FileSizer::Tally& tally) {
    if (!bin.status(name)) return 0;
    const std::optional<HeldFolder> folder = bin.child(name);
    if (!folder) return std::nullopt; // a file or a planted link where the folder belongs
    std::int64_t count = 0;
    const bool complete = folder->list([&](const std::string& entry, HeldFolder::Kind kind) {
        // Leaving before the count keeps this file out of the size as well as out of the number.
        if (entry == finderMetadata) return;
        ++count;
        // A link is an item of the bin but adds no bytes; what it points to is not looked at.
        if (kind == HeldFolder::Kind::link) return;
        if (kind == HeldFolder::Kind::folder) {
            // The subtree comes back as a tally, not a plain sum, so that a file linked both
            // inside and outside it can still be matched by identity.
            if (const auto below = FileSizer::tally(folder->path() / entry, home)) merge(tally, *below);
            return;
        }
        const auto status = folder->status(entry);
        if (!status) return;
        // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
        // 4096 bytes. This is the space taken on disk, so a sparse file counts less than its
        // length.
        tally.add(FileSizer::Item{.size = static_cast<std::int64_t>(status->st_blocks) * 512,
                                  .linkCount = static_cast<std::uint64_t>(status->st_nlink),
                                  .identity = FileIdentity::ofStatus(*status)});
    });
    // The tally may already hold part of this folder, so the caller must drop it too.
    if (!complete) return std::nullopt;
    return count;
}

} // namespace

TrashInspector::Presence TrashInspector::presence(const fs::path& item) {
    // lstat looks at the item itself, so a link whose target is gone still counts as present.
    // ENOTDIR means that a parent in the path is no folder, so nothing can lie there.
    struct stat st {};
    if (::lstat(item.c_str(), &st) == 0) return Presence::present;
    return errno == ENOENT || errno == ENOTDIR ? Presence::missing : Presence::unreadable;
}

TrashBin TrashInspector::measure(const fs::path& folder, const std::optional<std::string>& volumeName,
                                 const fs::path& home) {
    TrashBin bin{.url = folder, .volumeName = volumeName, .size = std::nullopt, .itemCount = std::nullopt};
    // Missing gives zeros and unreadable gives absent values: isReadable() tells the two apart by
    // the size alone.
    switch (presence(folder)) {
    case Presence::missing:
        bin.size = 0;
        bin.itemCount = 0;
        return bin;
    case Presence::unreadable:
        return bin;
    case Presence::present:
        break;
    }
    // presence() also answers present for a link or a plain file, so the type needs its own look.
    struct stat st {};
    // A bin that is a link is not measured through: its size would be that of another place.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return bin;
    const std::optional<HeldFolder> held = HeldFolder::open(folder);
    if (!held) return bin;
    FileSizer::Tally tally;
    const auto items = tallyEntries(*held, std::string(Trash::itemsFolderName), home, tally);
    const auto infos = tallyEntries(*held, std::string(Trash::infoFolderName), home, tally);
    // One unreadable folder voids the whole bin, since a partial sum would pass for the real size.
    // The number of infos is needed only for this test; the count shown is that of the items.
    if (!items || !infos) return bin;
    bin.itemCount = *items;
    bin.size = tally.sum();
    return bin;
}

std::vector<TrashBin> TrashInspector::bins(const fs::path& home, const std::optional<std::string>& mountinfo,
                                           uid_t uid) {
    std::vector<TrashBin> found;
    for (const Trash::Bin& bin : Trash::bins(home, mountinfo.value_or(""), uid)) {
        // Without a mount table the volume bins are dropped, which leaves those without a volume
        // name.
        if (bin.volumeName && !mountinfo) continue;
        found.push_back(measure(bin.folder, bin.volumeName, home));
    }
    return found;
}

std::string TrashInspector::emptyConfirmation(const std::vector<TrashBin>& bins) {
    std::string text = "Gelöscht wird alles in:\n";
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const TrashBin& bin = bins[i];
        // The break goes before each bin but the first, so the closing "\n\n" leaves exactly one
        // blank line.
        if (i > 0) text += '\n';
        text += bin.volumeName ? "Papierkorb auf " + UnicodeText::isolated(*bin.volumeName)
                               : std::string("Papierkorb");
        text += ": ";
        text += bin.size ? formattedBytes(*bin.size) : std::string("Größe unbekannt");
    }
    text += "\n\nDas lässt sich nicht rückgängig machen.";
    return text;
}

std::vector<std::string> TrashInspector::apps(const fs::path& folder) {
    std::vector<std::string> names;
    const std::optional<HeldFolder> held = HeldFolder::open(folder);
    if (!held) return names;
    held->list([&](const std::string& entry, HeldFolder::Kind) {
        constexpr std::size_t extension = 4; // ".app"
        // An entry called just ".app" has no name to show; the test also keeps the subtraction
        // below from wrapping.
        if (entry.size() <= extension) return;
        std::string tail = entry.substr(entry.size() - extension);
        // Only A to Z are folded, independent of the locale, and only in the copied tail:
        // "Foo.APP" is listed as "Foo".
        std::transform(tail.begin(), tail.end(), tail.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (tail == ".app") names.push_back(entry.substr(0, entry.size() - extension));
    });
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return UnicodeText::compareAsFileNames(a, b) < 0;
    });
    return names;
}

} // namespace kestrane

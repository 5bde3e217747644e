/*
 * Settles a confirmed removal list against the disk without removing anything. plan() takes each
 * group by itself: it looks for one member outside the removal list that isAsScanned() confirms,
 * then sorts every chosen item into items or heldBack. isAsScanned() compares the entry found
 * below the home with what the scan recorded. No state is kept between calls, so an answer
 * describes the disk only at the moment it was read.
 */
#include "engine/duplicates/KeeperCheck.h"

#include "platform/HeldFolder.h"

#include <chrono>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The entry at the member's place, every folder on the way below the home a real folder.
std::optional<struct stat> entryOf(const fs::path& home, const fs::path& url) {
    std::error_code error;
    const fs::path base = fs::canonical(home, error);
    if (error) return std::nullopt;
    // Purely textual, so the url must be spelled below the canonical home: with base /h/a, /h/b/x
    // becomes ../b/x and is refused.
    const fs::path relative = url.lexically_normal().lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    auto folder = HeldFolder::open(base);
    if (!folder) return std::nullopt;
    if (relative.has_parent_path()) {
        folder = folder->descend(relative.parent_path());
        if (!folder) return std::nullopt;
    }
    return folder->status(relative.filename().string());
}

ScanItem::Date dateOf(const struct timespec& time) {
    return ScanItem::Date(std::chrono::duration_cast<ScanItem::Date::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// Nothing at all is at the place any more (a link counts as something).
bool isGone(const fs::path& url) {
    std::error_code error;
    // Other failures give a different type, so an unreadable place does not count as gone.
    return fs::symlink_status(url, error).type() == fs::file_type::not_found;
}

} // namespace

namespace KeeperCheck {

bool isAsScanned(const fs::path& home, const ScanItem& member) {
    const auto entry = entryOf(home, member.url());
    if (!entry || !S_ISREG(entry->st_mode)) return false;
    // st_blocks counts units of 512 bytes: 8 blocks match a scanned size of 4096, whatever the
    // file's length.
    if (static_cast<std::int64_t>(entry->st_blocks) * 512 != member.size()) return false;
    return member.modified() && dateOf(entry->st_mtim) == *member.modified();
}

KeeperPlan plan(const fs::path& home, const std::vector<GroupRemoval>& groups) {
    KeeperPlan out;
    for (const GroupRemoval& group : groups) {
        std::set<fs::path> removing;
        for (const ScanItem& item : group.removing)
            removing.insert(item.url());
        bool kept = false;
        for (const ScanItem& member : group.members)
            if (!removing.contains(member.url()) && isAsScanned(home, member)) {
                kept = true;
                break;
            }
        for (const ScanItem& item : group.removing) {
            if (!kept) {
                out.heldBack.push_back({item, noKeeperText()});
                continue;
            }
            // The scanned member is looked up because the item's own size is what its removal
            // frees, which need not equal the allocated bytes isAsScanned() compares.
            const ScanItem* scanned = nullptr;
            for (const ScanItem& member : group.members)
                if (member.url() == item.url()) scanned = &member;
            // A copy already gone is the removal routine's to report.
            if (scanned && !isAsScanned(home, *scanned) && !isGone(scanned->url()))
                out.heldBack.push_back({item, changedText()});
            else
                out.items.push_back(item);
        }
    }
    return out;
}

std::string noKeeperText() {
    return "Nicht entfernt: Von dieser Gruppe ist kein Exemplar mehr so wie beim Scan, das stehen bliebe.";
}

std::string changedText() {
    return "Nicht entfernt: Die Datei wurde seit dem Scan verändert.";
}

} // namespace KeeperCheck

} // namespace kestrane

/*
 * Builds the set of lower-cased launchd labels that belong to macOS and answers whether a given
 * item or label must be refused. read() goes through folders() in order, lists each one with
 * entryNames() and parses each visible file with labelOf(). The first failure that matters throws
 * away what was gathered and returns an incomplete value carrying the reason. refusal() then turns
 * either the label set or that stored reason into a LaunchctlRefusal, so an incomplete value
 * refuses each label it is asked about.
 */
#include "engine/startup/ProtectedLabels.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListBytes.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>
#include <system_error>

namespace kestrane {

namespace {

// Starts with a space because it is appended directly to a path.
const std::string unreadableSuffix = " ließ sich nicht lesen";

// The folder's entry names, sorted so that the first unreadable entry named is always the same;
// an error code when the folder cannot be listed.
std::vector<std::string> entryNames(const std::filesystem::path& folder, std::error_code& error) {
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(folder, error);
    // Opening and advancing both report through `error`, so one test covers both. After a failed
    // advance the names gathered so far are still returned, so callers must look at `error` first.
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Nothing when the bytes are no property list with a dictionary at the top; otherwise the
// "Label" text, if it has one.
std::optional<std::optional<std::string>> labelOf(const std::string& data) {
    if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
    const plist_t root = PropertyListBytes::parse(data);
    // Frees the tree on each way out and does nothing for a null root. The item fetched for
    // "Label" belongs to the tree and must not be freed on its own.
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    // A dictionary without a "Label" text gives a set outer value around an empty inner one.
    // read() accepts that case, whereas an empty outer value makes the whole list incomplete.
    return std::optional<std::optional<std::string>>(
        PropertyListBytes::string(plist_dict_get_item(root, "Label")));
}

} // namespace

const std::vector<ProtectedLabels::Folder>& ProtectedLabels::folders() {
    static const std::vector<Folder> list{
        {"System/Library/LaunchDaemons", true},
        {"System/Library/LaunchAgents", true},
        {"System/Library/LaunchAngels", false},
        {"Library/Apple/System/Library/LaunchDaemons", false},
        {"Library/Apple/System/Library/LaunchAgents", false},
        {"System/Cryptexes/App/System/Library/LaunchDaemons", false},
        {"System/Cryptexes/App/System/Library/LaunchAgents", false},
        {"System/Cryptexes/OS/System/Library/LaunchDaemons", false},
        {"System/Cryptexes/OS/System/Library/LaunchAgents", false},
    };
    return list;
}

// The labels must already be lower-cased, since refusal() lowers the label it is asked about and
// then looks for an exact match.
ProtectedLabels ProtectedLabels::complete(std::unordered_set<std::string> lowercasedLabels) {
    return ProtectedLabels(std::move(lowercasedLabels), std::nullopt);
}

ProtectedLabels ProtectedLabels::incomplete(std::string detail) {
    return ProtectedLabels({}, std::move(detail));
}

ProtectedLabels ProtectedLabels::read(const std::filesystem::path& systemRoot) {
    return read(systemRoot, CanonicalPath::of(systemRoot) == "/");
}

ProtectedLabels ProtectedLabels::read(const std::filesystem::path& systemRoot, bool isRunningSystemRoot) {
    std::unordered_set<std::string> labels;
    for (const auto& folder : folders()) {
        const std::filesystem::path directory = systemRoot / folder.path;
        std::error_code error;
        const std::vector<std::string> names = entryNames(directory, error);
        if (error) {
            // Only a folder that does not exist may be passed over; every other failure leaves
            // the list incomplete.
            const bool missing = error == std::errc::no_such_file_or_directory;
            // At the running system's root a missing System/Library/LaunchDaemons makes the list
            // incomplete, while a missing System/Library/LaunchAngels is skipped. At another root
            // both are skipped.
            if (missing && (!isRunningSystemRoot || !folder.required)) continue;
            return incomplete(directory.string() + unreadableSuffix);
        }
        for (const auto& name : names) {
            if (name.starts_with(".")) continue;
            // The file name counts as a label too, whatever the file says inside:
            // "com.example.Job.plist" adds "com.example.job". stem() drops just the last
            // extension.
            labels.insert(UnicodeText::lower(std::filesystem::path(name).stem().string()));
            const std::filesystem::path file = directory / name;
            // Bounded and non-blocking: a planted FIFO, device link or huge file is unreadable.
            const auto data = BoundedFile::read(file, true, PropertyListFile::largestJobFile);
            // Unreadable bytes and bytes without a top-level dictionary both end up as an empty
            // outer value, so one such entry is enough to make the result incomplete.
            const auto label = data.bytes ? labelOf(*data.bytes) : std::nullopt;
            if (!label) return incomplete(file.string() + unreadableSuffix);
            // A job whose "Label" differs from its file name is thus protected under both names.
            if (*label) labels.insert(UnicodeText::lower(**label));
        }
    }
    return complete(std::move(labels));
}

std::optional<LaunchctlRefusal> ProtectedLabels::refusal(const LaunchItem& item) const {
    if (item.readError) return LaunchctlRefusal::unreadable(*item.readError);
    return refusal(item.label);
}

std::optional<LaunchctlRefusal> ProtectedLabels::refusal(std::string_view label) const {
    // Tested before completeness, so a label that can't be addressed gets that reason even while
    // the list is incomplete.
    if (!LaunchItem::isAddressable(label)) return LaunchctlRefusal::notAddressable();
    if (detail_) return LaunchctlRefusal::incomplete(*detail_);
    if (labels_.contains(UnicodeText::lower(label))) return LaunchctlRefusal::macOS();
    return std::nullopt;
}

} // namespace kestrane

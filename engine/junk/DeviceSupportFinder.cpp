/*
 * Lists device symbol folders below the home's Library/Developer/Xcode that a higher version of
 * the same model and suffix outdates, or whose newest file has reached the minimum age. scan()
 * goes through the platform folders one by one. It first gathers the subfolders with their parsed
 * names, because a folder can be judged only against the complete list of its neighbours. What
 * qualifies is measured and sorted by size. A folder whose name parse() rejects can still qualify
 * by age.
 */
#include "engine/junk/DeviceSupportFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/VersionComparator.h"
#include "engine/junk/JunkScanner.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Unicode's three number categories count, so digits of other scripts and signs such as "½" pass
// too.
bool isNumeric(UChar32 character) {
    const auto type = static_cast<UCharCategory>(u_charType(character));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A word that begins with a number and holds only numbers and dots.
bool isVersionWord(std::string_view word) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
    const auto length = static_cast<std::int32_t>(word.size());
    bool first = true;
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) return false;
        // "17.0.1" passes, ".5" fails on its first character and "17b" on its last.
        if (first ? !isNumeric(character) : !(isNumeric(character) || character == '.')) return false;
        first = false;
    }
    return !first;
}

std::string joined(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        if (!text.empty()) text += ' ';
        text += words[i];
    }
    return text;
}

} // namespace

const std::string& DeviceSupportFinder::title() {
    static const std::string text = "Xcode-Gerätesymbole alter Versionen";
    return text;
}

const std::vector<std::string>& DeviceSupportFinder::roots() {
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> all;
        for (const char* platform : {"iOS", "watchOS", "tvOS", "visionOS", "macOS"})
            all.push_back(std::string("Library/Developer/Xcode/") + platform + " DeviceSupport");
        return all;
    }();
    return folders;
}

DeviceSupportFinder::DeviceSupportFinder(const fs::path& home, Date now, int minAgeDays)
    : home_(CanonicalPath::of(home)), now_(now), minAgeDays_(minAgeDays) {}

std::string DeviceSupportFinder::detail() const {
    return "Symboldateien, die Xcode beim Verbinden eines iPhone, iPad, einer Apple Watch, eines Apple TV "
           "oder eines Mac kopiert: ältere Versionen, die eine neuere desselben Geräts ersetzt hat, und "
           "alles, was seit mindestens " +
           std::to_string(minAgeDays_) +
           " Tagen unverändert ist. Xcode lädt sie beim nächsten Verbinden neu.";
}

// The first version word is the pivot: the model stands before it, the bracketed build right after
// it, and the rest is the suffix. "iPhone14,2 17.0 (21A329) arm64e" gives "iPhone14,2", "17.0",
// "21A329" and "arm64e"; "17.0 (21A329)" gives an empty model and suffix.
std::optional<DeviceSupportFinder::Name> DeviceSupportFinder::parse(std::string_view folderName) {
    const auto pieces = TextSplit::pieces(folderName, ' ', TextSplit::Empty::dropped);
    const std::vector<std::string> words(pieces.begin(), pieces.end());
    const auto version = std::find_if(words.begin(), words.end(), isVersionWord);
    if (version == words.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(version - words.begin());
    if (i + 1 >= words.size()) return std::nullopt;
    const std::string& build = words[i + 1];
    if (build.size() < 2 || build.front() != '(' || build.back() != ')') return std::nullopt;
    return Name{joined(words, 0, i), words[i], build.substr(1, build.size() - 2),
                joined(words, i + 2, words.size())};
}

ScanCategory DeviceSupportFinder::scan(std::stop_token stop) const {
    std::vector<ScanItem> items;
    // Widened before multiplying: in a 32-bit int the product would overflow from 24,856 days on.
    const auto minimumAge = std::chrono::seconds(std::int64_t{minAgeDays_} * 86400);
    for (const std::string& root : roots()) {
        std::vector<std::pair<fs::path, std::optional<Name>>> pairs;
        for (const fs::path& folder : JunkScanner::subdirectories(home_ / root)) {
            struct stat info {};
            // A link is left out here already, so that its name cannot serve as the replacement
            // for a real folder.
            if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) continue;
            pairs.emplace_back(folder, parse(folder.filename().string()));
        }
        for (const auto& [folder, name] : pairs) {
            if (stop.stop_requested())
                return ScanCategory(std::string(categoryID), title(), detail(), false, {});
            // The newest version of the same device and architecture that replaced this one.
            std::optional<Name> replacement;
            // With 16.4, 17.0 and 17.2 of one model and suffix, both older ones get 17.2 and 17.2
            // itself gets none. Equal versions do not replace each other, which also keeps a
            // folder from replacing itself; the build is not compared.
            if (name)
                for (const auto& other : pairs) {
                    if (!other.second || other.second->model != name->model ||
                        other.second->suffix != name->suffix)
                        continue;
                    if (VersionComparator::compare(other.second->version, name->version) !=
                        VersionComparator::Order::descending)
                        continue;
                    if (!replacement ||
                        VersionComparator::compare(replacement->version, other.second->version) ==
                            VersionComparator::Order::ascending)
                        replacement = other.second;
                }
            const auto newest = JunkScanner::newestFileModification(folder);
            // Reaching the minimum age exactly is enough. Without a date the folder does not count
            // as old and needs a replacement to be listed.
            const bool old = newest && now_ - *newest >= minimumAge;
            if (!replacement && !old) continue;
            struct stat info {};
            // The folder may have gone or become a link since the listing; here a failed lstat
            // drops it as well.
            if (::lstat(folder.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
            const std::int64_t size = FileSizer::allocatedSize(folder, home_, 0, stop).value_or(0);
            // A size that could not be determined was turned into 0 and is dropped along with
            // empty folders.
            if (size < 1) continue;
            std::optional<std::string> note;
            if (replacement) note = "Ersetzt durch " + replacement->version;
            items.emplace_back(folder, size, newest, note);
        }
    }
    // Largest first; equal sizes keep the order of roots() and of the listing.
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(std::string(categoryID), title(), detail(), false, std::move(items));
}

} // namespace kestrane

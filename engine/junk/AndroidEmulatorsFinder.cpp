/*
 * Collects Android virtual devices from the .ini files in .android/avd and SDK system images that
 * no such device refers to, and packs them into two scan categories. avds() reads the settings
 * files and feeds both searches: its image names are what unusedImages() subtracts from the
 * folders on disk. emulatorRuns_, fixed at construction, is the shared gate: the scans and the two
 * "now" predicates offer something only when it is known to be false. removal() comes last and
 * widens a choice of device folders by the matching .ini files. Each call reads the disk again, as
 * no list is kept between calls.
 */
#include "engine/junk/AndroidEmulatorsFinder.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/JunkScanner.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;
using Path = AndroidEmulatorsFinder::Path;

namespace {

// Settings files of the emulator are small; a larger one is not read.
constexpr std::size_t iniLimit = 1 << 20;

// Strips spaces and tabs alone, from both ends; a text of nothing but blanks becomes an empty
// string.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// A missing path and a symbolic link both measure 0. scanImages() drops an item of that size,
// while removal() still adds the .ini file with it.
std::int64_t measured(const Path& url, const Path& home) {
    struct stat info {};
    if (::lstat(url.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return 0;
    return FileSizer::allocatedSize(url, home, 0).value_or(0);
}

// The set is moved into the predicate, so the answer reflects the moment of creation and not later
// changes on disk. Callers must put canonical paths in, because the asked path is made canonical
// before the lookup.
std::function<bool(const Path&)> memberOf(std::set<std::string> allowed) {
    return
        [allowed = std::move(allowed)](const Path& url) { return allowed.contains(CanonicalPath::of(url)); };
}

// Largest first; the stable sort keeps items of equal size in the order they were found.
void sortBySize(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
}

} // namespace

const std::string& AndroidEmulatorsFinder::emulatorsTitle() {
    static const std::string text = "Android-Emulatoren";
    return text;
}

const std::string& AndroidEmulatorsFinder::imagesTitle() {
    static const std::string text = "Ungenutzte Android-System-Images";
    return text;
}

const std::string& AndroidEmulatorsFinder::blockedReason() {
    static const std::string text =
        "Ein Android-Emulator läuft oder ließ sich nicht prüfen. Beende alle Emulatoren und scanne erneut.";
    return text;
}

// The canonical home matters to scanEmulators(), which compares it as a text prefix with canonical
// device folders.
AndroidEmulatorsFinder::AndroidEmulatorsFinder(const Path& home, std::optional<bool> emulatorRuns)
    : home_(CanonicalPath::of(home)), emulatorRuns_(emulatorRuns) {}

std::optional<bool>
AndroidEmulatorsFinder::emulatorRuns(const std::optional<std::vector<std::string>>& executables) {
    // An unknown list stays unknown, whereas a known but empty one gives false and so opens the
    // gate.
    if (!executables) return std::nullopt;
    // Any one of three signs is enough. For instance, /sdk/emulator/emulator matches by its
    // ending, and /sdk/emulator/qemu/x/tool by the folder in its middle although its file name
    // says nothing.
    return std::any_of(executables->begin(), executables->end(), [](const std::string& path) {
        return fs::path(path).filename().string().starts_with("qemu-system-") ||
               path.find("/emulator/qemu/") != std::string::npos || path.ends_with("/emulator/emulator");
    });
}

std::optional<std::map<std::string, std::string>> AndroidEmulatorsFinder::properties(const Path& file) {
    // Followed through a link like the emulator does, but never waiting on a FIFO.
    const auto contents = BoundedFile::read(file, true, iniLimit);
    // Absent means unreadable; an empty file that could be read gives an empty map instead. avds()
    // depends on that difference.
    if (!contents.bytes || !UnicodeText::isValidUtf8(*contents.bytes)) return std::nullopt;
    std::map<std::string, std::string> values;
    for (const std::string_view line : UnicodeText::lines(*contents.bytes)) {
        // The first equals sign divides the line, so "a=b=c" gives key "a" and value "b=c". A line
        // without one is passed over.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Assignment lets the last of several equal keys win.
        values[trimmed(line.substr(0, equals))] = trimmed(line.substr(equals + 1));
    }
    return values;
}

// One unreadable settings file voids the whole list and not just its own device. With a partial
// list, unusedImages() would take the images of the device left out for unused.
std::optional<std::vector<AndroidEmulatorsFinder::AVD>> AndroidEmulatorsFinder::avds() const {
    std::vector<AVD> found;
    const Path avdFolder = home_ / ".android/avd";
    for (const Path& ini : FolderListing::entries(avdFolder)) {
        if (ini.extension() != ".ini") continue;
        const auto values = properties(ini);
        if (!values) return std::nullopt;
        const std::string name = ini.stem().string();
        Path folder;
        // An absolute path wins, then path.rel taken from .android, then the folder named after
        // the .ini file. With path.rel=avd/Pixel.avd the result is .android/avd/Pixel.avd below
        // the home folder. A path value that does not begin with a slash is ignored.
        if (const auto path = values->find("path"); path != values->end() && path->second.starts_with("/"))
            folder = path->second;
        else if (const auto relative = values->find("path.rel"); relative != values->end())
            folder = home_ / ".android" / relative->second;
        else
            folder = avdFolder / (name + ".avd");
        std::error_code kind;
        // An .ini file whose folder is no directory is skipped without voiding the list.
        if (!fs::is_directory(folder, kind)) continue;
        const auto config = properties(folder / "config.ini");
        if (!config) return std::nullopt;
        std::vector<std::string> images;
        // A final slash is cut so that the value equals the key built in unusedImages():
        // "system-images/android-34/google_apis/arm64-v8a/" loses its last character.
        for (const auto& [key, value] : *config)
            if (key.starts_with("image.sysdir."))
                images.push_back(value.ends_with("/") ? value.substr(0, value.size() - 1) : value);
        std::sort(images.begin(), images.end());
        found.push_back({name, ini, Path(CanonicalPath::of(folder)), std::move(images)});
    }
    return found;
}

std::vector<Path> AndroidEmulatorsFinder::unusedImages() const {
    std::vector<Path> found;
    // An absent optional is unequal to false as well, so both a running emulator and an unknown
    // state end here.
    if (emulatorRuns_ != false) return found;
    const auto devices = avds();
    if (!devices) return found;
    std::set<std::string> used;
    for (const AVD& avd : *devices)
        used.insert(avd.images.begin(), avd.images.end());
    // Images lie three levels deep: platform, tag, then ABI. Only the innermost folder is offered.
    for (const Path& platform : JunkScanner::subdirectories(home_ / "Library/Android/sdk/system-images"))
        for (const Path& tag : JunkScanner::subdirectories(platform))
            for (const Path& abi : JunkScanner::subdirectories(tag)) {
                const std::string key = "system-images/" + platform.filename().string() + "/" +
                                        tag.filename().string() + "/" + abi.filename().string();
                struct stat info {};
                // An ABI folder that is itself a symbolic link is left out even when no device
                // names it.
                if (used.contains(key) || (::lstat(abi.c_str(), &info) == 0 && S_ISLNK(info.st_mode)))
                    continue;
                found.push_back(abi);
            }
    return found;
}

ScanCategory AndroidEmulatorsFinder::scanEmulators() const {
    std::vector<ScanItem> items;
    if (emulatorRuns_ == false) {
        // The slash at the end keeps a sibling out: /Users/ab/ is no prefix of /Users/abc/x.
        // Devices outside the home folder are not listed, yet their images still count as used in
        // unusedImages().
        const std::string prefix = home_.string() + "/";
        for (const AVD& avd : avds().value_or(std::vector<AVD>{})) {
            if (!avd.folder.string().starts_with(prefix)) continue;
            items.emplace_back(avd.folder, FileSizer::allocatedSize(avd.folder, home_, 0).value_or(0),
                               JunkScanner::newestFileModification(avd.folder), "Emulator " + avd.name);
        }
    }
    sortBySize(items);
    // The reason is filled in unless the gate is known to be open, which tells a blocked category
    // from one where nothing was found.
    return ScanCategory(
        std::string(emulatorsID), emulatorsTitle(),
        "Virtuelle Android-Geräte aus Android Studio, mit allen Apps, Anmeldungen und Daten darin. "
        "Android Studio legt einen neuen Emulator leer an.",
        false, std::move(items), false,
        emulatorRuns_ == false ? std::nullopt : std::optional(blockedReason()),
        "Die ausgewählten Android-Emulatoren enthalten die darin installierten Apps, Anmeldungen "
        "und Testdaten. Ein neuer Emulator startet leer.");
}

ScanCategory AndroidEmulatorsFinder::scanImages() const {
    std::vector<ScanItem> items;
    for (const Path& url : unusedImages()) {
        const std::int64_t size = measured(url, home_);
        if (size >= 1) items.emplace_back(url, size, JunkScanner::newestFileModification(url));
    }
    sortBySize(items);
    return ScanCategory(std::string(imagesID), imagesTitle(),
                        "Systemabbilder für Android-Emulatoren, die kein vorhandener Emulator nutzt. Der "
                        "SDK-Manager von Android Studio lädt sie bei Bedarf neu.",
                        false, std::move(items), false,
                        emulatorRuns_ == false ? std::nullopt : std::optional(blockedReason()));
}

// Reads the devices again when called, not when the predicate is asked. With the gate closed or
// the list unreadable the set stays empty and the predicate refuses every path.
std::function<bool(const Path&)> AndroidEmulatorsFinder::emulatorsNow() const {
    std::set<std::string> allowed;
    if (emulatorRuns_ == false)
        for (const AVD& avd : avds().value_or(std::vector<AVD>{}))
            allowed.insert(CanonicalPath::of(avd.folder));
    return memberOf(std::move(allowed));
}

std::function<bool(const Path&)> AndroidEmulatorsFinder::imagesNow() const {
    std::set<std::string> allowed;
    for (const Path& url : unusedImages())
        allowed.insert(CanonicalPath::of(url));
    return memberOf(std::move(allowed));
}

std::vector<ScanItem> AndroidEmulatorsFinder::removal(const std::vector<ScanItem>& chosen) const {
    std::map<std::string, AVD> byFolder;
    // std::move is a mere cast here, so the key is computed from the folder before emplace moves
    // the device. When two .ini files name one folder, the first stays.
    for (AVD& avd : avds().value_or(std::vector<AVD>{}))
        byFolder.emplace(CanonicalPath::of(avd.folder), std::move(avd));
    std::vector<ScanItem> items;
    for (const ScanItem& item : chosen) {
        // Both sides are canonical, so a choice reached by another spelling of the path still
        // finds its device.
        const auto found = byFolder.find(CanonicalPath::of(item.url()));
        if (found == byFolder.end()) continue;
        items.push_back(item);
        items.emplace_back(found->second.ini, measured(found->second.ini, home_));
    }
    return items;
}

} // namespace kestrane

/*
 * Chooses the newest XProtect bundle whose main rule file can be opened and loads its rule texts
 * together with its version. Loading first picks the bundle, then opens its resource folder, and
 * reads each rule file through that held folder after checking kind, owner, permissions and size.
 * Every refusal is thrown as a ReadError whose errno value also selects the German message. The
 * version queries use the same choice of bundle but read no rule text.
 */
#include "engine/protection/XProtectRules.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/FileReading.h"
#include "platform/RootedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr const char* mainRules = "XProtect.yara";
constexpr const char* scriptRules = "XPScripts.yr";

fs::path resources(const fs::path& bundle) {
    return bundle / "Contents" / "Resources";
}

bool canOpen(const fs::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO. This is only a
    // probe: readText() checks the file again before its content is used.
    const int fd = FileReading::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    FileReading::close(fd);
    return true;
}

// Being [[noreturn]], it lets the switch cases in load() end without a break and lets readText()
// go on without an else.
[[noreturn]] void failReading(const fs::path& file, int error) {
    throw XProtectRules::ReadError(file, error);
}

// The rules decide what the scan calls malware and what it offers to remove: whoever could change
// them could hide a threat or have the user's own files taken for one.
bool changeableByOthers(const struct stat& info, const std::set<std::uint32_t>& trustedOwners) {
    // Either reason is enough. With a trusted owner, mode 0644 passes, while 0664 and 0646 are
    // refused for their group or world write bit.
    return !trustedOwners.contains(static_cast<std::uint32_t>(info.st_uid)) ||
           (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Read as every scan reads: the rule file's access time stays as it was, never through a link or
// from a FIFO (which must not hold the scan), and never past the bound.
std::string readText(const RootedFolder& folder, const fs::path& file,
                     const std::set<std::uint32_t>& trustedOwners) {
    const std::string name = file.filename().string();
    // The checks run on this one look at the entry, from existence to size, so the first failing
    // one decides the error reported.
    const RootedFolder::Entry entry = folder.entry(name);
    if (entry.kind == RootedFolder::Entry::Kind::missing) failReading(file, ENOENT);
    if (entry.kind == RootedFolder::Entry::Kind::unreadable) failReading(file, entry.error);
    if (entry.kind != RootedFolder::Entry::Kind::other || !S_ISREG(entry.info.st_mode))
        failReading(file, EINVAL);
    if (changeableByOthers(entry.info, trustedOwners)) failReading(file, EPERM);
    if (static_cast<std::uint64_t>(entry.info.st_size) > XProtectRules::maximumFileSize)
        failReading(file, EFBIG);
    // Cleared so that a value left by an earlier call is not taken for the cause. If the read
    // fails and errno is still 0, the size limit is reported.
    errno = 0;
    auto content = folder.readFile(name, XProtectRules::maximumFileSize, trustedOwners);
    // Swapped or grown since the look: the same refusals, as far as they can still be told apart.
    if (!content) failReading(file, errno != 0 ? errno : EFBIG);
    // The text is handed on only as valid UTF-8; a single bad sequence rejects the whole file.
    if (!UnicodeText::isValidUtf8(*content)) failReading(file, EILSEQ);
    return std::move(*content);
}

// Compares a run of digits by value without limits on its length.
int compareDigits(std::string_view left, std::string_view right) {
    // Stops at one digit, so "000" becomes "0" and not an empty run.
    while (left.size() > 1 && left.front() == '0')
        left.remove_prefix(1);
    while (right.size() > 1 && right.front() == '0')
        right.remove_prefix(1);
    // Without leading zeros the longer run is the larger number, and runs of equal length sort as
    // text just as they do by value. "007" against "12" becomes "7" against "12" and gives -1.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string readErrorText(const fs::path& file, int errorNumber) {
    const std::string name = "Die Datei „" + file.filename().string() + "“";
    // ENOENT, EPERM and EFBIG get their own wording. Others, such as EINVAL for a wrong kind of
    // file or EILSEQ for bad UTF-8, end in the system's error text.
    switch (errorNumber) {
    case ENOENT:
        return name + " wurde nicht gefunden.";
    case EPERM:
        return name + " wird nicht verwendet: Sie oder ein Ordner darüber gehört nicht dem System oder "
                      "kann von anderen geändert werden.";
    case EFBIG:
        return name + " ist zu groß für eine Regeldatei.";
    default:
        return name + " konnte nicht gelesen werden: " + std::strerror(errorNumber);
    }
}

} // namespace

// The base class is initialised before the members, so the message is built from `file` before the
// path is moved into file_.
XProtectRules::ReadError::ReadError(fs::path file, int errorNumber)
    : Error(readErrorText(file, errorNumber)), file_(std::move(file)), errorNumber_(errorNumber) {}

const std::vector<fs::path>& XProtectRules::bundles() {
    static const std::vector<fs::path> places{"/private/var/protected/xprotect/XProtect.bundle",
                                              "/Library/Apple/System/Library/CoreServices/XProtect.bundle"};
    return places;
}

std::vector<fs::path> XProtectRules::bundles(const fs::path& systemRoot) {
    std::vector<fs::path> below;
    // relative_path() drops the leading slash. Joining an absolute path would discard systemRoot:
    // below "/mnt/x", "/Library/Apple" has to become "/mnt/x/Library/Apple".
    for (const auto& place : bundles())
        below.push_back(systemRoot / place.relative_path());
    return below;
}

std::optional<std::string> XProtectRules::newestVersion(const std::vector<fs::path>& bundles) {
    const auto bundle = newest(bundles);
    if (!bundle) return std::nullopt;
    return version(*bundle);
}

std::optional<std::string> XProtectRules::version() {
    return newestVersion(bundles());
}

std::vector<XProtectRules::Source> XProtectRules::sources(const std::vector<fs::path>& bundles,
                                                          const std::set<std::uint32_t>& trustedOwners) {
    return load(bundles, trustedOwners).sources;
}

std::optional<std::string> XProtectRules::version(const fs::path& bundle) {
    return PropertyListFile::string((bundle / "Contents" / "Info.plist").string(),
                                    "CFBundleShortVersionString");
}

// Digit runs are compared by value and other characters byte by byte. In "2.10" against "2.9" the
// "2" and "." are equal, then 10 beats 9 and the result is 1, where plain text order would say the
// opposite.
int XProtectRules::compareVersions(const std::string& left, const std::string& right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            const std::size_t iEnd = left.find_first_not_of("0123456789", i);
            const std::size_t jEnd = right.find_first_not_of("0123456789", j);
            const auto a =
                std::string_view(left).substr(i, (iEnd == std::string::npos ? left.size() : iEnd) - i);
            const auto b =
                std::string_view(right).substr(j, (jEnd == std::string::npos ? right.size() : jEnd) - j);
            if (const int order = compareDigits(a, b); order != 0) return order;
            // Each side advances by its own length, since equal values can be written differently,
            // as in "01" and "1".
            i += a.size();
            j += b.size();
            continue;
        }
        if (left[i] != right[j])
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // All compared parts were equal, so the side with something left is newer: "5.1" beats "5",
    // and so does "5.0".
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}

std::optional<fs::path> XProtectRules::newest(const std::vector<fs::path>& bundles) {
    std::optional<fs::path> best;
    std::string bestVersion;
    for (const auto& bundle : bundles) {
        // A bundle whose main rule file cannot be opened now is never chosen, whatever its version.
        if (!canOpen(resources(bundle) / mainRules)) continue;
        // A bundle without a readable version still takes part, as "0", so it can be chosen when
        // nothing better opens.
        const std::string candidate = version(bundle).value_or("0");
        // The strict comparison keeps the earlier bundle on equal versions, so the order of the
        // list decides ties.
        if (!best || compareVersions(bestVersion, candidate) < 0) {
            best = bundle;
            bestVersion = candidate;
        }
    }
    return best;
}

XProtectRules::Loaded XProtectRules::load(const std::vector<fs::path>& bundles,
                                          const std::set<std::uint32_t>& trustedOwners) {
    const auto bundle = newest(bundles);
    // With no usable bundle there is no folder to name, so the error carries the bare file name.
    if (!bundle) failReading(mainRules, ENOENT);
    const fs::path folder = resources(*bundle);
    // Both rule files are looked up through this one held folder, and its status must be settled
    // before any entry is read.
    const RootedFolder held = RootedFolder::open(folder.string(), trustedOwners);
    switch (held.status()) {
    case RootedFolder::Status::held:
        break;
    case RootedFolder::Status::missing:
        failReading(folder / mainRules, ENOENT);
    case RootedFolder::Status::unreadable:
        // A missing error number becomes EACCES, so the message never describes error 0.
        failReading(folder / mainRules, held.error() != 0 ? held.error() : EACCES);
    default: // a link, something else than a folder, a folder of a stranger or open to others
        failReading(folder / mainRules, EPERM);
    }
    Loaded loaded;
    std::vector<const char*> files{mainRules};
    // The script rules are optional, but only when absent. If the entry exists and fails a check,
    // readText() throws and the whole load fails, rather than continuing with half the rules.
    if (held.entry(scriptRules).kind != RootedFolder::Entry::Kind::missing) files.push_back(scriptRules);
    for (const char* name : files)
        loaded.sources.push_back({name, readText(held, folder / name, trustedOwners)});
    // A missing version does not fail the load; the field then stays empty.
    loaded.version = version(*bundle);
    return loaded;
}

} // namespace kestrane

/*
 * Answers questions about single processes by reading the entries of a proc-style folder afresh on
 * each call: a pid is turned into a path, the text file or link there is read, and the few helpers
 * at the top cut out the wanted field. A process can end, and its pid pass to another, between two
 * calls, so values that must belong together are best taken from one read, as usage() does for CPU
 * time and start. What cannot be read or parsed comes back as absent, not as zero. Clocks, tick
 * rate, boot time and the descriptor limit come from the running system, whatever folder was
 * given.
 */
#include "platform/Processes.h"

#include "platform/KernelFiles.h"
#include "platform/SystemReadings.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Small text files of the table; absent when they cannot be read. Reading stops past `limit`.
// With `whole`, a read that does not fill the buffer ends the text: the kernel makes "stat" and
// "status" in one piece and hands out all of it that fits (a file of the fixtures ends there too),
// so a pass over every process saves a read per file.
std::optional<std::string> readText(const fs::path& file, std::size_t limit = 1 << 20, bool whole = false) {
    // O_NOFOLLOW refuses a link only as the last part of the path; folders above it may still be
    // links.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Tested after appending, so longer text comes back cut, not refused, and may pass the
        // limit by up to one buffer: with full reads and the default of 1048576 bytes it ends at
        // 1052672.
        if (text.size() > limit) break;
        if (whole && static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    ::close(fd);
    return text;
}

// A process's "stat" or "status".
std::optional<std::string> readRecord(const fs::path& file) {
    return readText(file, 1 << 20, true);
}

Processes::Link readLink(const fs::path& link) {
    // On the stack: the table's links are read for every process on every sample.
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // The error number goes along with the result, so that a caller can tell a link that vanished
    // (ENOENT) from one it may not read.
    if (n < 0) return {{}, errno};
    // readlink() writes no terminating zero, so the length has to come from its result.
    return {std::string(target, static_cast<std::size_t>(n)), 0};
}

// The fields of "stat" after the command name, which sits in parentheses and may itself hold ") ".
std::optional<std::string> statFields(const fs::path& file) {
    const auto stat = readRecord(file);
    if (!stat) return std::nullopt;
    // The last parenthesis ends the name: "12 (a) b) S 1" leaves " S 1", where the first one would
    // have left " b) S 1".
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    return stat->substr(close + 1);
}

// Field `wanted` of "stat" (numbered as in proc(5)) as a number, from the fields after the
// command name, which start with field 3.
std::optional<std::uint64_t> statNumber(std::string_view fields, int wanted) {
    const char* cursor = fields.data();
    const char* const end = fields.data() + fields.size();
    // Words are counted from the state letter, which is field 3: in " S 1 7", asking for 4 steps
    // over "S" and parses "1". Words before the wanted one are not parsed, so they need not be
    // numbers.
    for (int field = 3; field <= wanted; ++field) {
        while (cursor < end && *cursor == ' ')
            ++cursor;
        const char* word = cursor;
        while (cursor < end && *cursor != ' ')
            ++cursor;
        if (word == cursor) return std::nullopt;
        if (field == wanted) {
            std::uint64_t value = 0;
            const auto [stop, error] = std::from_chars(word, cursor, value);
            // The whole word must be an unsigned number: a minus sign, trailing characters or a
            // value beyond 64 bits makes the field absent.
            if (error != std::errc{} || stop != cursor) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

Processes::Processes(fs::path folder) : folder_(std::move(folder)) {}

Processes Processes::live() {
    return Processes("/proc");
}

std::optional<std::vector<std::int32_t>> Processes::pids() const {
    DIR* folder = ::opendir(folder_.c_str());
    if (!folder) return std::nullopt;
    std::vector<std::int32_t> pids;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        // Ten digits hold the largest 32-bit pid, 2147483647, and at most 9999999999, so stoll()
        // cannot overflow; the range check below then drops what does not fit.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos ||
            name.size() > 10) {
            continue;
        }
        const long long pid = std::stoll(std::string(name));
        if (pid > 0 && pid <= std::numeric_limits<std::int32_t>::max())
            pids.push_back(static_cast<std::int32_t>(pid));
    }
    // readdir() returns null both at the end and on an error, and errno alone tells them apart; it
    // is looked at before closedir() can change it.
    const bool failed = errno != 0;
    ::closedir(folder);
    if (failed) return std::nullopt;
    std::sort(pids.begin(), pids.end());
    return pids;
}

Processes::Link Processes::executable(std::int32_t pid) const {
    return readLink(folder_ / std::to_string(pid) / "exe");
}

std::optional<std::uint64_t> Processes::executableLinks(std::int32_t pid) const {
    // stat() through "exe" reaches the running file itself, even after it was unlinked.
    struct stat st {};
    if (::stat((folder_ / std::to_string(pid) / "exe").c_str(), &st) != 0) return std::nullopt;
    // The count is 0 once the running file has lost its last name, for instance after an update
    // replaced it.
    return static_cast<std::uint64_t>(st.st_nlink);
}

std::optional<std::string> Processes::commandName(std::int32_t pid) const {
    auto text = readText(folder_ / std::to_string(pid) / "comm");
    // Only the one newline that ends the file is taken off.
    if (text && !text->empty() && text->back() == '\n') text->pop_back();
    return text;
}

std::optional<std::string> Processes::controlGroups(std::int32_t pid) const {
    return readText(folder_ / std::to_string(pid) / "cgroup");
}

std::optional<std::int32_t> Processes::parent(std::int32_t pid) const {
    const auto fields = statFields(folder_ / std::to_string(pid) / "stat");
    if (!fields) return std::nullopt;
    std::istringstream words(*fields);
    std::string state;
    long long parent = 0;
    // The state letter has to be read first to get to the parent's pid, field 4. A process without
    // a parent in this pid namespace has 0 there, which is returned as a value.
    if (!(words >> state >> parent)) return std::nullopt;
    if (parent < std::numeric_limits<std::int32_t>::min() ||
        parent > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(parent);
}

std::optional<std::uint64_t> Processes::startTicks(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    const auto fields = statFields(folder_ / std::to_string(pid) / "stat");
    if (!fields) return std::nullopt;
    // Field 22 is the start time in clock ticks since boot. Together with the pid it tells a
    // process from a later one that was given the same pid.
    return statNumber(*fields, 22);
}

namespace {

// utime + stime of the fields after the command name, in nanoseconds.
std::optional<std::uint64_t> cpuTimeOf(std::string_view fields) {
    const auto user = statNumber(fields, 14);
    const auto system = statNumber(fields, 15);
    const long perSecond = Processes::clockTicksPerSecond();
    if (!user || !system || perSecond <= 0) return std::nullopt;
    constexpr std::uint64_t nanosecondsPerSecond = 1000000000;
    const std::uint64_t ticks = *user + *system;
    // The first test catches a sum that wrapped around, the second a product that would not fit in
    // 64 bits. Multiplying before dividing keeps fractions of a second: 250 ticks at 100 per
    // second give 2500000000 ns.
    if (ticks < *user || ticks > UINT64_MAX / nanosecondsPerSecond) return std::nullopt;
    return ticks * nanosecondsPerSecond / static_cast<std::uint64_t>(perSecond);
}

std::optional<double> awakeLifetimeOf(std::optional<std::uint64_t> start) {
    const long perSecond = Processes::clockTicksPerSecond();
    timespec sinceBoot{};
    timespec awake{};
    // An absent start is accepted and passed on as an absent result, so callers can hand over a
    // failed lookup unchecked. CLOCK_BOOTTIME keeps counting while the machine is suspended,
    // CLOCK_MONOTONIC does not.
    if (!start || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0 ||
        ::clock_gettime(CLOCK_MONOTONIC, &awake) != 0)
        return std::nullopt;
    const auto seconds = [](const timespec& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
    };
    const double started = static_cast<double>(*start) / static_cast<double>(perSecond);
    const double suspended = std::max(0.0, seconds(sinceBoot) - seconds(awake));
    return std::max(0.0, seconds(sinceBoot) - started - suspended);
}

std::optional<std::uint64_t> footprintOf(const std::optional<std::string>& status) {
    if (!status) return std::nullopt;
    // Counts anonymous memory, both in RAM and swapped out; resident pages of mapped files are
    // left out.
    const auto resident = KernelFiles::keyedNumber(*status, "RssAnon");
    const auto swapped = KernelFiles::keyedNumber(*status, "VmSwap");
    if (!resident || !swapped) return std::nullopt;
    constexpr std::uint64_t kib = 1024;
    // The first test must come first: it keeps the subtraction in the second from wrapping below
    // zero. As an example, 2048 KiB resident and 1024 KiB swapped give 3145728 bytes.
    if (*resident > UINT64_MAX / kib || *swapped > UINT64_MAX / kib - *resident) return std::nullopt;
    return (*resident + *swapped) * kib;
}

} // namespace

std::optional<std::uint64_t> Processes::cpuTime(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    const auto fields = statFields(folder_ / std::to_string(pid) / "stat");
    if (!fields) return std::nullopt;
    return cpuTimeOf(*fields);
}

std::optional<double> Processes::awakeLifetime(std::int32_t pid) const {
    return awakeLifetimeOf(startTicks(pid));
}

std::optional<Processes::Usage> Processes::usage(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    const fs::path process = folder_ / std::to_string(pid);
    const auto fields = statFields(process / "stat");
    if (!fields) return std::nullopt;
    const auto cpu = cpuTimeOf(*fields);
    // Taken from the same text as the CPU time, so both describe the same process even if the pid
    // changes hands meanwhile. The footprint needs a second file.
    const auto awake = awakeLifetimeOf(statNumber(*fields, 22));
    const auto footprint = footprintOf(readRecord(process / "status"));
    // All or nothing: a single missing part leaves the whole result absent, so no caller mistakes
    // a gap for a zero.
    if (!cpu || !awake || !footprint) return std::nullopt;
    return Usage{*cpu, *awake, *footprint};
}

std::optional<std::vector<std::uint64_t>> Processes::heldDevices(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    const fs::path process = folder_ / std::to_string(pid);
    std::vector<std::uint64_t> devices;
    // stat() through the process's links reaches the files themselves without opening them.
    const auto note = [&](const fs::path& link) {
        struct stat info {};
        if (::stat(link.c_str(), &info) != 0) return false;
        devices.push_back(static_cast<std::uint64_t>(info.st_dev));
        return true;
    };
    DIR* folder = ::opendir((process / "fd").c_str());
    if (!folder) return std::nullopt;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        // Sockets and pipes are noted too, with the device numbers of the kernel's internal
        // filesystems.
        if (name != "." && name != "..") note(process / "fd" / std::string(name)); // closed meanwhile: gone
    }
    ::closedir(folder);
    // A working or root folder keeps a filesystem busy even when no file on it is open. A link
    // that cannot be followed is left out without failing the call.
    note(process / "cwd");
    note(process / "root");
    std::sort(devices.begin(), devices.end());
    // unique() only drops neighbours that are equal, hence the sort before it: 8, 5, 8 becomes 5,
    // 8.
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    return devices;
}

std::optional<std::uint64_t> Processes::footprint(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    return footprintOf(readRecord(folder_ / std::to_string(pid) / "status"));
}

std::optional<uid_t> Processes::owner(std::int32_t pid) const {
    const auto status = readText(folder_ / std::to_string(pid) / "status");
    if (!status) return std::nullopt;
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0;
        unsigned long effective = 0;
        // The line lists the real uid first and the effective one second. A set-uid root program
        // started by user 1000 shows "1000 0", and 0 is returned.
        if (!(fields >> real >> effective)) return std::nullopt;
        return static_cast<uid_t>(effective);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> Processes::arguments(std::int32_t pid) const {
    const auto text = readText(folder_ / std::to_string(pid) / "cmdline");
    // Kernel threads and zombies have an empty command line; reading it succeeds, so they do not
    // count as absent here.
    if (!text) return std::nullopt;
    const auto pieces = TextSplit::lines(*text, '\0');
    return std::vector<std::string>(pieces.begin(), pieces.end());
}

std::optional<std::string> Processes::workingFolder(std::int32_t pid) const {
    auto [target, error] = workingFolderLink(pid);
    // The reason for the failure is dropped here; workingFolderLink() keeps it.
    if (error != 0) return std::nullopt;
    return target;
}

Processes::Link Processes::workingFolderLink(std::int32_t pid) const {
    return readLink(folder_ / std::to_string(pid) / "cwd");
}

Processes::OpenFiles Processes::openFiles(std::int32_t pid) const {
    const fs::path fdFolder = folder_ / std::to_string(pid) / "fd";
    DIR* folder = ::opendir(fdFolder.c_str());
    // The flag is true only if the process itself is gone, so a listing refused for lack of rights
    // can be told from an ended process.
    if (!folder) return {std::nullopt, errno == ENOENT || errno == ESRCH};
    std::vector<std::string> paths;
    bool failed = false;
    for (;;) {
        // readdir() leaves errno alone at the end, so it must be clear before every call: a
        // descriptor closed meanwhile (below) must not read as a failed listing.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto [target, error] = readLink(fdFolder / std::string(name));
        if (error == ENOENT) continue; // closed meanwhile
        // One unreadable link discards the whole list, since a partial one would look complete.
        if (error != 0) {
            failed = true;
            break;
        }
        // Sockets, pipes and the like have targets such as "socket:[4711]" without a leading slash
        // and are not files with a path.
        if (!target.empty() && target.front() == '/') paths.push_back(std::move(target));
    }
    ::closedir(folder);
    if (failed) return {};
    return {std::move(paths), false};
}

std::optional<fs::path> Processes::ownExecutable() {
    auto [target, error] = readLink("/proc/self/exe");
    if (error != 0) return std::nullopt;
    return fs::path(target);
}

std::optional<std::int64_t> Processes::bootTime() {
    const auto boot = SystemReadings().bootTime();
    if (!boot) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(boot->time_since_epoch()).count();
}

std::int64_t Processes::bootTimeNanoseconds() {
    timespec wall{};
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    const auto ns = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
    };
    // With the wall clock at 1000 s and 400 s since boot this gives 600 s, in nanoseconds. The
    // clocks are read one after the other and the wall clock can be set, so two calls may differ
    // slightly or by a jump; do not compare results for equality.
    return ns(wall) - ns(sinceBoot);
}

long Processes::clockTicksPerSecond() {
    // sysconf() answers -1 on failure, which is why the callers above check for a positive rate
    // before dividing.
    return ::sysconf(_SC_CLK_TCK);
}

std::size_t Processes::descriptorLimit() {
    rlimit limit{};
    // This is the soft limit, the one in force. No limit and a failed query both become the
    // largest value, so that a plain comparison works without a special case.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace kestrane

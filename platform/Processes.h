#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// The one reader of the kernel's process table (/proc), or of a folder laid out like it (tests
// pass a fixture). Every answer is read afresh; "absent" (nullopt) always means a fact could not be
// read, never "no processes". Texts are the kernel's bytes, not checked for UTF-8. Callable from
// any thread.
class Processes {
public:
    explicit Processes(std::filesystem::path folder);
    // The running system's table at /proc.
    static Processes live();

    const std::filesystem::path& folder() const { return folder_; }

    // The target of a link, or the error of readlink (0 on success).
    struct Link {
        std::string target;
        int error = 0;
    };

    // Paths behind the descriptors of one process. `gone` is set when the process ended (its
    // folder vanished); otherwise absent paths mean the descriptors could not be read.
    struct OpenFiles {
        std::optional<std::vector<std::string>> paths;
        bool gone = false;
    };

    // Process ids, ascending; absent when the table cannot be listed.
    std::optional<std::vector<std::int32_t>> pids() const;
    // The executable ("exe"): a kernel thread, a zombie or an ended process answers an error.
    Link executable(std::int32_t pid) const;
    // How many names the running executable still has (0 once it was deleted); absent when it
    // cannot be examined.
    std::optional<std::uint64_t> executableLinks(std::int32_t pid) const;
    // The command name ("comm") without its line end.
    std::optional<std::string> commandName(std::int32_t pid) const;
    // The control groups ("cgroup"), one "id:controllers:path" line each; a desktop session puts
    // each app it starts into a scope named for the app.
    std::optional<std::string> controlGroups(std::int32_t pid) const;
    // The parent's id, from "stat".
    std::optional<std::int32_t> parent(std::int32_t pid) const;
    // When the process started, in clock ticks since boot (field 22 of "stat").
    std::optional<std::uint64_t> startTicks(std::int32_t pid) const;
    // Processor time used so far, user and system ("utime" + "stime" of "stat"), in nanoseconds.
    std::optional<std::uint64_t> cpuTime(std::int32_t pid) const;
    // The memory only this process holds, resident or swapped out ("RssAnon" + "VmSwap" of
    // "status"), in bytes; absent for a kernel thread, which holds none of its own.
    std::optional<std::uint64_t> footprint(std::int32_t pid) const;
    // How long the process has run while the machine was awake, in seconds: its lifetime since
    // "starttime" less the time the machine spent suspended since boot (the kernel keeps no
    // finer account), never below 0.
    std::optional<double> awakeLifetime(std::int32_t pid) const;
    // The three above at once, from one reading of "stat" and one of "status": what a pass over
    // every process needs of each.
    struct Usage {
        std::uint64_t cpuTime = 0;
        double awakeLifetime = 0;
        std::uint64_t footprint = 0;
    };
    std::optional<Usage> usage(std::int32_t pid) const;
    // The devices (dev_t) of the files the process holds: open descriptors, working folder and
    // root, repeats kept out; absent when they cannot be read (the process ended, or hides them).
    std::optional<std::vector<std::uint64_t>> heldDevices(std::int32_t pid) const;
    // The effective user, from "status" (world-readable even where the other files are not).
    std::optional<uid_t> owner(std::int32_t pid) const;
    // The argument vector ("cmdline"), argument 0 included; absent when it cannot be read. A
    // process that rewrote its arguments may show fewer of them.
    std::optional<std::vector<std::string>> arguments(std::int32_t pid) const;
    // The working folder ("cwd").
    std::optional<std::string> workingFolder(std::int32_t pid) const;
    // The working folder's link, with the error of readlink: ENOENT when the process ended,
    // EACCES when it hides its folders (a process that is not dumpable, even from its own user).
    Link workingFolderLink(std::int32_t pid) const;
    // Paths the process holds open; sockets, pipes and anonymous inodes name no path.
    OpenFiles openFiles(std::int32_t pid) const;

    // Facts of this process and of the machine, always from the running system.
    static std::optional<std::filesystem::path> ownExecutable();
    // The boot time in seconds since 1970 ("btime" of /proc/stat).
    static std::optional<std::int64_t> bootTime();
    // The boot time in nanoseconds since 1970, from the wall clock minus the time since boot:
    // finer than "btime", which is whole seconds.
    static std::int64_t bootTimeNanoseconds();
    static long clockTicksPerSecond();
    // How many descriptors this process may hold open at once (the soft RLIMIT_NOFILE), read
    // afresh on each call; a very large number when there is no limit.
    static std::size_t descriptorLimit();

private:
    std::filesystem::path folder_;
};

} // namespace kestrane

#pragma once

#include "engine/foundation/ToolCommand.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrane {

// One run of privileged shell text, prepared for the tool runner: "/bin/sh" with "-c" and the
// text, an environment of exactly PATH and LANG, standard input from the null device, marked as
// system-changing. Linux takes at most 128 KiB in one argument, so a longer text is written to a
// file in a fresh folder only this process's user can enter, and the shell reads it from there; the
// folder goes away with this object. The text is never shortened.
class PrivilegedShell {
public:
    // Largest text, terminating NUL included, that still fits in one argument.
    static constexpr std::size_t argumentLimit = 128 * 1024;

    // Throws Error when a long text cannot be written to its file.
    explicit PrivilegedShell(const std::string& text);
    ~PrivilegedShell();
    PrivilegedShell(const PrivilegedShell&) = delete;
    PrivilegedShell& operator=(const PrivilegedShell&) = delete;

    const ToolCommand& command() const { return command_; }
    // The file holding a long text; nothing when the text travels as the argument.
    const std::optional<std::filesystem::path>& scriptFile() const { return scriptFile_; }

    // PATH "/usr/bin:/bin:/usr/sbin:/sbin" and LANG "en_US.UTF-8", nothing else.
    static const std::map<std::string, std::string>& environment();

private:
    ToolCommand command_;
    std::optional<std::filesystem::path> scriptFile_;
};

} // namespace kestrane

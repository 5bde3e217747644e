/*
 * Writes several tasks into one shell script and later cuts the script's combined output back into
 * one result per task. Both directions depend on the same marker lines, made of the token, "begin"
 * or "end" and the task id, with the exit status after the end marker. A change to the markers in
 * script therefore needs the matching change in results.
 */
#include "engine/maintenance/MaintenanceBatch.h"

#include "platform/TextSplit.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace kestrane {

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// An optional sign and decimal digits only, within the signed 32-bit range.
std::optional<std::int32_t> exitStatus(std::string_view text) {
    // std::from_chars accepts a minus but no plus, so the plus is removed here; "+-5" is refused,
    // as it would otherwise pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

CommandResult taskResult(std::int32_t exitCode, std::string output) {
    return CommandResult(exitCode, std::move(output));
}

} // namespace

std::string MaintenanceBatch::quotedMarker(std::string_view word) {
    // A single quote inside closes the quoting, adds an escaped quote and opens it again: a'b
    // becomes 'a'\''b'.
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string MaintenanceBatch::script() const {
    std::string text;
    for (const MaintenanceTask& task : tasks) {
        text += "/usr/bin/printf '%s\\n' ";
        text += quotedMarker(token + " begin " + task.id);
        // The subshell keeps an exit inside one command from ending the whole batch, and $? after
        // it is that task's status. Input comes from /dev/null so that no command waits for it or
        // reads what belongs to the script.
        text += "; ( ";
        text += task.command;
        text += " ) 2>&1 </dev/null; /usr/bin/printf '\\n%s %d\\n' ";
        text += quotedMarker(token + " end " + task.id);
        text += " $?\n";
    }
    // Individual failures travel in the end markers, so a nonzero code for the whole run means
    // that the script did not finish normally.
    text += "exit 0";
    return text;
}

std::map<std::string, CommandResult> MaintenanceBatch::results(const CommandResult& run) const {
    std::map<std::string, CommandResult> results;
    const std::string beginPrefix = token + " begin ";
    std::optional<std::string> current;
    std::vector<std::string> collected;

    for (const std::string_view piece : TextSplit::pieces(run.output, '\n')) {
        std::string line(piece);
        if (line.starts_with(beginPrefix)) {
            // A begin line while a task is open leaves that task without an end.
            current = line.substr(beginPrefix.size());
            collected.clear();
            continue;
        }
        if (!current) continue;
        const std::string endPrefix = token + " end " + *current + " ";
        if (line.starts_with(endPrefix)) {
            // A line with the end prefix but no valid status is kept as ordinary output, and the
            // task stays open.
            if (const auto status = exitStatus(std::string_view(line).substr(endPrefix.size()))) {
                // The end marker starts with a line break of its own; it adds one empty line.
                if (!collected.empty() && collected.back().empty()) collected.pop_back();
                results.insert_or_assign(*current, taskResult(*status, joinLines(collected)));
                current.reset();
                continue;
            }
        }
        collected.push_back(std::move(line));
    }

    // Tasks without an end line: the run stopped before or inside them.
    for (const MaintenanceTask& task : tasks) {
        if (results.contains(task.id)) continue;
        // A missing end must never look like success, so a run code of 0 becomes -1. After a run
        // with code 0, the task still open gets just the lines collected for it; in all other
        // cases the whole output is given.
        const std::int32_t exitCode = run.exitCode != 0 ? run.exitCode : -1;
        const bool isOpen = run.exitCode == 0 && current == task.id;
        results.emplace(task.id, taskResult(exitCode, isOpen ? joinLines(collected) : run.output));
    }
    return results;
}

} // namespace kestrane

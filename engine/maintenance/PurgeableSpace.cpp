/*
 * Builds the task that frees purgeable space and words its outcome. The three task variants go
 * through form(), so they share id and title and differ in detail, command and the reason they
 * cannot run. Only task() supplies a command; the other two leave it empty and give a reason. Once
 * the command has run elsewhere, resultText() turns its exit code and output into one German
 * sentence.
 */
#include "engine/maintenance/PurgeableSpace.h"

#include "engine/foundation/ByteCount.h"
#include "engine/foundation/ShellQuoting.h"
#include "platform/Processes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

MaintenanceTask form(std::string detail, std::string command, std::optional<std::string> unavailable) {
    return MaintenanceTask{.id = std::string(PurgeableSpace::taskID),
                           .title = PurgeableSpace::title(),
                           .detail = std::move(detail),
                           .command = std::move(command),
                           .unavailableReason = std::move(unavailable)};
}

// German digits: decimal comma, "." between thousands; `fraction` is 0 or 1.
std::string german(double value, int fraction) {
    const double scale = fraction == 1 ? 10.0 : 1.0;
    // Rounding happens once, on the scaled number, so a carry reaches the whole digits: 9.96 with
    // one fraction digit becomes 100, which prints as "10".
    const auto scaled = static_cast<long long>(std::round(value * scale));
    const long long whole = fraction == 1 ? scaled / 10 : scaled;
    std::string digits = std::to_string(whole);
    // Works from the right, so an inserted dot does not shift the positions still to come:
    // "1234567" becomes "1234.567", then "1.234.567". Stopping at 0 keeps "250" free of a leading
    // dot.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ".");
    if (fraction == 1 && scaled % 10 != 0) {
        digits += ',';
        digits += static_cast<char>('0' + scaled % 10);
    }
    return digits;
}

// A decimal integer with an optional sign that fits in 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // std::from_chars accepts a minus but no plus, so one plus is taken off first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The empty test must precede text[0]. Comparing `end` rejects trailing text as in "12 MB",
    // and a number beyond 64 bits sets `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || text[0] == '+')
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    // Text made of white space alone ends here; substr() with npos as its start would throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

std::string PurgeableSpace::title() {
    return "Löschbaren Platz freigeben";
}

std::string PurgeableSpace::explanation() {
    return "macOS gibt Platz frei, den es als löschbar führt, etwa Caches und lokale Kopien von Dateien, die "
           "es "
           "wieder laden kann. Was es entfernt, entscheidet macOS.";
}

std::optional<std::int64_t> PurgeableSpace::estimate(const fs::path&) {
    return std::nullopt;
}

std::string PurgeableSpace::upTo(std::int64_t bytes) {
    if (bytes < 1000) return formattedBytes(bytes);
    static constexpr std::array<const char*, 5> units = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (unit + 1 < units.size()) {
        // Tests the value as it will be shown, so rounding cannot yield "1.000 KB": 999600 bytes
        // are 999.6 KB, which rounds to 1000 and moves on to "1 MB". The loop stops at PB, where
        // larger values get thousands dots instead.
        const double rounded = value < 100 ? std::round(value * 10.0) / 10.0 : std::round(value);
        if (rounded < 1000) break;
        value /= 1000.0;
        ++unit;
    }
    return german(value, value < 100 ? 1 : 0) + " " + units[unit];
}

MaintenanceTask PurgeableSpace::task(const fs::path& helper, std::int64_t bytes) {
    // `exec` replaces the shell with the tool, so the exit code that resultText() reads is the
    // tool's own. The path is quoted because it may contain spaces.
    return form("Bis zu " + upTo(bytes) + ". " + explanation(),
                "exec " + ShellQuoting::shellWord(helper.string()) + " / " + std::to_string(bytes),
                std::nullopt);
}

MaintenanceTask PurgeableSpace::nothingPurgeable() {
    return form(explanation(), "", "Derzeit führt macOS keinen löschbaren Platz.");
}

MaintenanceTask PurgeableSpace::unreadable() {
    return form(explanation(), "", "Das Startvolume nennt seinen löschbaren Platz gerade nicht.");
}

std::optional<fs::path> PurgeableSpace::helperBesideExecutable() {
    const auto own = Processes::ownExecutable();
    if (!own) return std::nullopt;
    const fs::path helper = own->parent_path() / helperName;
    struct stat st {};
    // stat() follows links, so a link to a regular file counts, while a folder or a dangling link
    // gives nothing.
    if (::stat(helper.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return helper;
}

std::string PurgeableSpace::resultText(const CommandResult& result) {
    if (result.isSimulated) return result.summary("");
    const std::string_view output = trimmed(result.output);
    switch (result.exitCode) {
    case 0:
        // Exit code 0 is success even when the output is not a number; only the freed amount is
        // then left out.
        if (const auto freed = decimalInteger(output))
            return "Erledigt, " + formattedBytes(*freed) + " frei geworden.";
        return "Erledigt.";
    case 1:
        if (!output.empty()) return "macOS meldet: " + std::string(output);
        return "macOS hat einen Fehler gemeldet.";
    case 3:
        return "Diese macOS-Version bietet das Freigeben nicht an.";
    case 4:
        return "Das Startvolume nennt keinen freien Platz.";
    case 5:
    case 7:
        return "Abgebrochen.";
    case 6:
        return "macOS hat nicht rechtzeitig geantwortet; das Freigeben wurde abgebrochen.";
    default:
        return result.summary("");
    }
}

} // namespace kestrane

/*
 * Asks Finder through osascript to put one item in the Trash, then judges from the file system
 * what happened. move notes the item's identity, calls the ask function it is given and looks at
 * the path again. The live ask function builds the command, runs it under a time limit and parses
 * the text it prints. The reply tells a cancelled move from a failed one and words the message,
 * while success also needs the same file to be found at the reported path inside a Trash folder.
 */
#include "engine/cleanup/FinderTrash.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/history/CleanupHistory.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "platform/RunnableProgram.h"
#include "platform/TextSplit.h"
#include "platform/Trash.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// The single {} takes the timeout in seconds; the text goes through fmt, so a literal brace would
// have to be doubled. The inner try turns error -2753, raised when delete gave back no item, into
// "notmoved". Other errors, there or in the delete itself, reach the outer handler and come back
// as "error" with number and message, so a failed delete still ends as a normal answer that parse
// can read.
constexpr std::string_view scriptTemplate = "on run argv\n"
                                            "try\n"
                                            "with timeout of {} seconds\n"
                                            "tell application \"Finder\"\n"
                                            "set moved to delete (POSIX file (item 1 of argv) as alias)\n"
                                            "try\n"
                                            "set movedPath to POSIX path of (moved as alias)\n"
                                            "on error number -2753\n"
                                            "return \"notmoved\"\n"
                                            "end try\n"
                                            "end tell\n"
                                            "end timeout\n"
                                            "return \"moved\" & tab & movedPath\n"
                                            "on error message number code\n"
                                            "return \"error\" & tab & code & tab & message\n"
                                            "end try\n"
                                            "end run";

// Line breaks as Unicode counts them: LF, VT, FF, CR, NEL, LS, PS.
std::size_t newlineLengthAt(std::string_view text, std::size_t at) {
    // Plain char may be signed, and a byte such as 0xC2 would then be negative and never equal the
    // constants below.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x0A && byte <= 0x0D) return 1;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
    if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[at + 2]) == 0xA9))
        return 3;
    return 0;
}

// Tries the lengths 1 to 3 and accepts a break only if it ends exactly at `end`. For text ending
// in C2 85, length 1 sees 85 and finds nothing, then length 2 sees the whole pair and returns 2.
std::size_t newlineLengthBefore(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (newlineLengthAt(text, end - length) == length) return length;
    return 0;
}

// Strips line breaks at both ends, such as the one osascript prints after its result. Spaces and
// tabs stay, since tabs separate the fields of the answer.
std::string_view trimmedNewlines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = newlineLengthAt(text, 0);
        if (length == 0) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t length = newlineLengthBefore(text, text.size());
        if (length == 0) break;
        text.remove_suffix(length);
    }
    return text;
}

// An optional sign, then decimal digits only, within the range of a 64-bit integer.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Rejects an empty text, a lone sign and a second sign: "+-5" leaves "-5" here, which is not
    // all digits.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // from_chars takes a minus but no plus.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Digits alone can still overflow: 9223372036854775808 is one above the largest value and
    // gives nothing.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Compares one whole path component. ".Trash-1000" counts, while ".Trash-" and ".Trash-old" do
// not.
bool isTrashComponent(const std::string& name) {
    if (name == ".Trash" || name == ".Trashes") return true;
    constexpr std::string_view volumePrefix = ".Trash-";
    return name.size() > volumePrefix.size() && name.starts_with(volumePrefix) &&
           name.find_first_not_of("0123456789", volumePrefix.size()) == std::string::npos;
}

} // namespace

const std::vector<std::string>& FinderTrash::script() {
    // Built on the first call and then shared; initialising a local static is thread-safe. The
    // pieces are views into `text`, so they are copied into strings before `text` goes away.
    static const std::vector<std::string> lines = [] {
        const std::string text = fmt::format(fmt::runtime(scriptTemplate), appleEventTimeoutSeconds);
        const std::vector<std::string_view> pieces = TextSplit::pieces(text, '\n');
        return std::vector<std::string>(pieces.begin(), pieces.end());
    }();
    return lines;
}

ToolCommand FinderTrash::command(const fs::path& item) {
    ToolCommand command;
    command.executable = std::string(osascript);
    for (const std::string& line : script()) {
        command.arguments.emplace_back("-e");
        command.arguments.push_back(line);
    }
    // The path has to come after all the "-e" pairs, where osascript hands it to the script as
    // item 1 of argv. As an argument it needs no AppleScript quoting, whatever characters it
    // holds.
    command.arguments.push_back(item.string());
    command.standardInput = "/dev/null";
    command.systemChanging = true;
    return command;
}

bool FinderTrash::isReachable() {
    return RunnableProgram::at(osascript);
}

bool FinderTrash::liveMayRunForReal() {
    return MaintenanceRunner::mayRunForReal();
}

ToolProcess::Result FinderTrash::runTool(const ToolCommand& command, ToolProcess::Seconds limit,
                                         std::stop_token stop) {
    ToolProcess process(command, false, SIGTERM);
    return process.run(limit, std::move(stop));
}

FinderTrash::Reply FinderTrash::askFinder(const fs::path& item, std::stop_token stop) {
    return ask(item, Tools{}, std::move(stop));
}

FinderTrash::Reply FinderTrash::ask(const fs::path& item, const Tools& tools, std::stop_token stop) {
    // Comes first, so that a refused process builds no command and starts no tool.
    if (!tools.mayRunForReal()) return Reply::error(-1, MaintenanceRunner::testProcessRefusal().output);
    const std::string path = item.string();
    // osascript would read a relative path as an option or against its own working folder, and
    // would decode invalid UTF-8 into another name, possibly a sibling's: neither reaches Finder.
    if (!item.is_absolute())
        return Reply::error(-1,
                            fmt::format("„{}“ ist kein absoluter Pfad und geht nicht an den Finder.", path));
    if (!UnicodeText::isValidUtf8(path))
        return Reply::error(-1, "Der Pfad ist kein gültiger UTF-8-Text und geht nicht an den Finder.");

    // The limit is 3660 seconds against the script's 3600, so a Finder timeout is normally
    // reported by the script as an error with its number before the runner gives up.
    const ToolProcess::Result result = tools.run(command(item), limit, std::move(stop));
    switch (result.ending.kind) {
    case ToolProcess::Ending::Kind::exited:
        // The script catches its own errors and still exits with 0, so another status means that
        // osascript itself failed and its output is not parsed.
        return result.ending.exitCode == 0 ? parse(result.text()) : Reply::noAnswer();
    case ToolProcess::Ending::Kind::notStarted:
        return Reply::error(-1, result.ending.launchError);
    case ToolProcess::Ending::Kind::timedOut:
    case ToolProcess::Ending::Kind::cancelled:
        break;
    }
    return Reply::noAnswer();
}

FinderTrash::Reply FinderTrash::parse(std::string_view output) {
    const std::vector<std::string_view> pieces = TextSplit::pieces(trimmedNewlines(output), '\t');
    // Only an absolute path is accepted; "moved" with anything else falls through to the error at
    // the end.
    if (pieces.size() == 2 && pieces[0] == "moved" && pieces[1].starts_with('/'))
        return Reply::moved(std::string(pieces[1]));
    if (pieces.size() == 1 && pieces[0] == "notmoved") return Reply::notMoved();
    if (pieces.size() > 2 && pieces[0] == "error") {
        if (const auto number = decimalInteger(pieces[1])) {
            std::string message(pieces[2]);
            // The message may hold tabs of its own, so the pieces after the third are joined again
            // with the tabs that split them.
            for (std::size_t index = 3; index < pieces.size(); ++index)
                (message += '\t') += pieces[index];
            return Reply::error(*number, std::move(message));
        }
    }
    // Whatever fits no known form, including an "error" whose number does not parse, becomes a
    // local error with the whole output as its message.
    return Reply::error(-1, UnicodeText::trimmed(output));
}

FinderTrash::Outcome FinderTrash::move(const fs::path& item, std::string_view name, const Ask& ask,
                                       std::stop_token stop) {
    // Must be read before asking: afterwards it is the only proof that the file in the Trash is
    // the one that lay here.
    const auto before = CleanupHistory::fileID(item);
    if (!before)
        return Outcome::failed(fmt::format("{} liegt nicht mehr an ihrem Ort.", UnicodeText::isolated(name)));

    const Reply reply = ask(item, std::move(stop));

    const auto after = CleanupHistory::fileID(item);
    // The same file is still in place, so nothing was moved, even if the reply says "moved". An
    // item that now has another identity at this path does not count as the old one.
    if (after && *after == *before) {
        if ((reply.kind == Reply::Kind::error && reply.number == userCancelled) ||
            reply.kind == Reply::Kind::notMoved)
            return Outcome::cancelled();
        return Outcome::failed(reason(reply, name));
    }

    if (reply.kind == Reply::Kind::moved && !reply.path.empty()) {
        struct stat status {};
        // Only ENOENT proves that the path is empty. Another lstat error, such as a denied folder,
        // leaves that open, and lstat also sees a symbolic link whose target is missing.
        const bool oldPathGone = ::lstat(item.c_str(), &status) != 0 && errno == ENOENT;
        const fs::path reported = reply.path;
        // All three must hold. `before` is set here, so a reported path without a readable
        // identity compares unequal and the move counts as failed.
        if (oldPathGone && isInTrash(reported) && CleanupHistory::fileID(reported) == before)
            return Outcome::moved(TrashPlacement{reported, before});
    }
    return Outcome::failed(
        fmt::format("{} liegt nicht mehr an ihrem Ort, aber auch nicht nachweislich im Papierkorb.",
                    UnicodeText::isolated(name)));
}

bool FinderTrash::restartAfterCancel() {
    return false;
}

std::string FinderTrash::cancelMessage(std::string_view name, bool restartAfterCancel) {
    const std::string shown = UnicodeText::isolated(name);
    if (restartAfterCancel)
        return fmt::format("Abgebrochen: {} bleibt installiert. Starte den Mac vor dem nächsten Versuch neu, "
                           "sonst kann die Systemerweiterung aktiv bleiben.",
                           shown);
    return fmt::format("Abgebrochen: {} bleibt installiert.", shown);
}

std::string FinderTrash::reason(const Reply& reply, std::string_view name) {
    const std::string shown = UnicodeText::isolated(name);
    const bool isError = reply.kind == Reply::Kind::error;
    // The order matters: this number and the timeout below may carry a message too, and would
    // otherwise end in the general text that quotes it.
    if (isError && reply.number == notPermitted)
        return fmt::format(
            "Kestrane darf den Finder nicht steuern, daher bleibt {} installiert. Erlaube es in "
            "den Systemeinstellungen unter Datenschutz & Sicherheit, Automation, und versuche es "
            "erneut.",
            shown);
    // Finder may still be showing a dialog after the wait has ended, so the text does not promise
    // that the app stays.
    if ((isError && reply.number == eventTimedOut) || reply.kind == Reply::Kind::noAnswer)
        return fmt::format(
            "Der Finder hat {} nicht in den Papierkorb gelegt; die App bleibt installiert, sofern "
            "du einen noch offenen Dialog des Finders nicht bestätigst.",
            shown);
    if (isError && !reply.message.empty())
        return fmt::format("Der Finder hat {} nicht in den Papierkorb gelegt; die App bleibt installiert. "
                           "Meldung des Finders: {}",
                           shown, reply.message);
    return fmt::format("Der Finder hat {} nicht in den Papierkorb gelegt; die App bleibt installiert.",
                       shown);
}

bool FinderTrash::isInTrash(const fs::path& path) {
    // Resolves ".." first, so "/a/.Trash/../b" becomes "/a/b" and is not taken for an item in the
    // Trash. Symbolic links are not followed.
    const fs::path standardized = path.lexically_normal();
    for (const fs::path& component : standardized)
        if (isTrashComponent(component.string())) return true;
    // The desktop's home trash keeps its items in its items folder.
    if (const auto home = UserFolders::home()) {
        const fs::path files = Trash::itemsFolder(Trash::homeTrash(*home)).lexically_normal();
        const fs::path relative = standardized.lexically_relative(files);
        // A path outside the items folder starts with "..", and the folder itself gives ".", so
        // only something below it counts.
        if (!relative.empty() && *relative.begin() != ".." && *relative.begin() != ".") return true;
    }
    return false;
}

} // namespace kestrane

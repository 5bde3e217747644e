#include "engine/foundation/CommandAction.h"

#include "engine/foundation/ShellQuoting.h"
#include "engine/foundation/ToolProcess.h"

#include <algorithm>

namespace kestrane {

namespace {

// The word as shown: unreadable bytes and null characters become U+FFFD, so the line can always
// be shown, while the tool itself still gets the exact bytes.
std::string shownWord(const std::string& word) {
    std::string readable =
        ToolProcess::Result{{}, std::vector<std::uint8_t>(word.begin(), word.end())}.text();
    std::string clean;
    for (const char c : readable) {
        if (c == '\0')
            clean += "\xEF\xBF\xBD";
        else
            clean += c;
    }
    return ShellQuoting::shellWord(clean);
}

} // namespace

std::string CommandAction::commandLine() const {
    if (performs) return "Kein Befehl: Kestrane erledigt das selbst, ohne ein anderes Programm zu starten.";
    std::string line = shownWord(executable.string());
    for (const std::string& argument : arguments)
        line += " " + shownWord(argument);
    return line;
}

bool CommandAction::operator==(const CommandAction& other) const {
    return id == other.id && executable == other.executable && arguments == other.arguments &&
           previewArguments == other.previewArguments && isPermanent == other.isPermanent &&
           target == other.target && unavailableReason == other.unavailableReason;
}

} // namespace kestrane

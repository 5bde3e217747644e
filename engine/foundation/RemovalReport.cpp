/*
 * Writes the outcomes of a removal as an exit code and numbered lines, and reads them back
 * strictly. Both directions share the same text constants, and items are matched by position
 * alone, so the reader must know how many were requested. One deviation makes the reader drop the
 * whole answer rather than return a partial report.
 */
#include "engine/foundation/RemovalReport.h"

#include "platform/TextSplit.h"

#include <charconv>
#include <string_view>

namespace kestrane {

namespace {

constexpr std::string_view linePrefix = "Eintrag ";
constexpr std::string_view goneText = ": schon entfernt";
// The reason follows directly after this text, up to the end of the line.
constexpr std::string_view failedText = ": nicht entfernt: ";

// A reason is one line; the removal writes none with a break, but the report must stay readable
// whatever it carries.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text.empty() ? std::string("Nicht entfernt.") : text;
}

} // namespace

CommandResult RemovalReport::result() const {
    std::string output;
    bool allGone = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.outcome == Outcome::deleted) continue;
        // Appended piece by piece: no temporary strings to concatenate.
        output += linePrefix;
        output += std::to_string(i + 1);
        if (item.outcome == Outcome::alreadyGone) {
            output += goneText;
        } else {
            // Only a failure changes the exit code: an item that was already gone gets a line but
            // still counts as success.
            allGone = false;
            output += failedText;
            output += oneLine(item.reason);
        }
        output += '\n';
    }
    return CommandResult(allGone ? 0 : 1, std::move(output));
}

std::optional<RemovalReport> RemovalReport::read(const CommandResult& answer, std::size_t itemCount) {
    if (answer.exitCode != 0 && answer.exitCode != 1) return std::nullopt;
    const std::string_view output = answer.output;
    // Each line is written with its break, so an output ending without one was cut short or came
    // from elsewhere.
    if (!output.empty() && output.back() != '\n') return std::nullopt;

    RemovalReport report;
    // Items start as deleted because the lines name only the exceptions.
    report.items.assign(itemCount, Item{Outcome::deleted, {}});
    std::vector<bool> named(itemCount, false);
    bool anyFailed = false;
    for (std::string_view line : TextSplit::lines(output)) {
        if (!line.starts_with(linePrefix)) return std::nullopt;
        line.remove_prefix(linePrefix.size());
        std::size_t position = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), position);
        // With three items, "2" passes, while "0", "02", "4" and a second "2" are refused. Ruling
        // out a leading zero also rules out position 0, so position - 1 cannot wrap around.
        if (error != std::errc() || rest == line.data() || line.front() == '0' || position > itemCount ||
            named[position - 1])
            return std::nullopt;
        named[position - 1] = true;
        line.remove_prefix(static_cast<std::size_t>(rest - line.data()));
        if (line == goneText) {
            report.items[position - 1] = Item{Outcome::alreadyGone, {}};
        } else if (line.starts_with(failedText) && line.size() > failedText.size()) {
            report.items[position - 1] = Item{Outcome::failed, std::string(line.substr(failedText.size()))};
            anyFailed = true;
        } else {
            return std::nullopt;
        }
    }
    // The exit code and the lines must agree in both directions: exit code 1 without a failed line
    // is refused too.
    if (anyFailed != (answer.exitCode == 1)) return std::nullopt;
    return report;
}

} // namespace kestrane

/*
 * Asks launchd whether a launch item's job is loaded from the item's own file, and turns the
 * answer into a decision before a removal and a message after it. ownJob gives the path at the
 * start, check compares a new answer with the path the PromisedStop carries, and stillRunning asks
 * once more with the path that was stopped. launchd is asked anew each time, because its jobs can
 * change between these steps.
 */
#include "engine/cleanup/LaunchJobStops.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/startup/ProtectedLabels.h"

#include <unistd.h>

namespace kestrane {

namespace {

// launchd's answer for the item's label; nothing when it cannot be read or there is no one to ask.
std::optional<LoadedJob> askLaunchd(const ScanContext& context, const LaunchItem& item) {
    if (!context.extensionSystem) return std::nullopt;
    return context.extensionSystem->loadedJob(item.label, LaunchJobStops::domain(item));
}

// The path launchd runs the item's own job from, for an item that passed the protected labels.
std::optional<std::string> ownJobOfPassingItem(const ScanContext& context, const LaunchItem& item) {
    const auto expectation = item.expectation(askLaunchd(context, item));
    // An unreadable answer, a job that is not loaded and a job that is not the item's own all end
    // as nothing here, so callers cannot tell them apart.
    if (!expectation || expectation->kind() != JobExpectation::Kind::loadedFrom) return std::nullopt;
    return expectation->path();
}

} // namespace

LaunchDomain LaunchJobStops::domain(const LaunchItem& item) {
    return item.domain(static_cast<std::uint32_t>(::getuid()));
}

std::optional<std::string> LaunchJobStops::ownJob(const ScanContext& context, const LaunchItem& item) {
    // Tested first, so launchd is not even asked about a protected label.
    if (!context.protectedLabels().passes(item)) return std::nullopt;
    return ownJobOfPassingItem(context, item);
}

StopOutcome::Check LaunchJobStops::check(const ScanContext& context, const PromisedStop& stop) {
    const LaunchItem& item = stop.item;
    // Read once here: the refusal and the own-job step see the same list.
    if (const auto refusal = context.protectedLabels().refusal(item))
        return StopOutcome::Check::refused(UnicodeText::isolated(item.label) +
                                           " wurde nicht gestoppt: " + refusal->message());

    const auto own = ownJobOfPassingItem(context, item);
    // With no path promised, the present state alone decides. The check's text carries the path
    // when it proceeds and the message when it refuses.
    if (!stop.launchdPath) return own ? StopOutcome::Check::proceed(*own) : StopOutcome::Check::notLoaded();
    // With a promised path, launchd must still name exactly that one. A job that has vanished
    // since is refused as well, not treated as not loaded, because the confirmed state no longer
    // holds.
    if (own && *own == *stop.launchdPath) return StopOutcome::Check::proceed(*own);
    return StopOutcome::Check::refused(
        UnicodeText::isolated(item.label) +
        " wurde nicht gestoppt: launchd zeigt den Job nicht mehr wie bei der Bestätigung.");
}

std::string LaunchJobStops::stopCommand(const ScanContext& context, const LaunchItem& item,
                                        const std::string& path) {
    // The change carries the expected path along with the label, so the command is tied to that
    // file and not just to the name.
    const SystemChange change =
        SystemChange::stopJob(item.label, domain(item), JobExpectation::loadedFrom(path));
    return context.extensionSystem ? context.extensionSystem->command(change) : change.command();
}

std::optional<std::string> LaunchJobStops::stillRunning(const ScanContext& context, const LaunchItem& item,
                                                        const std::string& path) {
    const auto answer = askLaunchd(context, item);
    // Also the case without an extension system. Not knowing is reported, so silence always means
    // that launchd gave an answer.
    if (!answer)
        return UnicodeText::isolated(item.label) +
               ": Ob der Job gestoppt wurde, ließ sich bei launchd nicht lesen.";
    // Paths are compared as plain text, so `path` should be launchd's own spelling, as check
    // returns it. The same label loaded from another file counts as stopped.
    if (answer->kind != LoadedJob::Kind::loaded || !answer->path || *answer->path != path)
        return std::nullopt;
    return UnicodeText::isolated(item.label) + " wurde nicht gestoppt: launchd führt den Job weiter aus " +
           UnicodeText::isolated(context.displayPath(std::filesystem::path(path))) + ".";
}

} // namespace kestrane

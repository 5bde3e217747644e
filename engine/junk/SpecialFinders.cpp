/*
 * Wraps each concrete finder in a JunkFinder, which carries an ID, a title closure and a scan
 * closure, usually a closure for the later re-check, and for local models and Android emulators a
 * closure that turns the chosen items into a removal plan. The closures written here capture
 * nothing: whatever they need comes from the ScanContext of the call, so scan, re-check and
 * planning each look at the machine anew. The all() method calls the factories in a fixed order,
 * and that order is the order of the returned list.
 */
#include "engine/junk/SpecialFinders.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/developer/AIToolsFinder.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/AndroidEmulatorsFinder.h"
#include "engine/junk/BrokenItemsFinders.h"
#include "engine/junk/BuildFoldersFinder.h"
#include "engine/junk/DeviceSupportFinder.h"
#include "engine/junk/IntelCode.h"
#include "engine/junk/JetBrainsVersionsFinder.h"
#include "engine/junk/LocalModelsFinder.h"
#include "engine/junk/NodeModulesFinder.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Reads the clock at each call. The closures call it when they run, not when the registry is
// built, so ages are measured from the scan or re-check itself, however long the JunkFinder has
// existed.
std::chrono::system_clock::time_point now() {
    return std::chrono::system_clock::now();
}

// The scan takes no stop token, so a stop request does not reach it. Scan, re-check and planning
// share no finder, only the same home folder.
JunkFinder localModels() {
    return JunkFinder(
        LocalModelsFinder::categoryID, [] { return LocalModelsFinder::title(); },
        [](const ScanContext& context, std::stop_token) { return LocalModelsFinder(context.home).scan(); },
        [](const ScanContext& context) { return LocalModelsFinder(context.home).offeredNow(); },
        [](const ScanContext& context, const std::vector<ScanItem>& chosen) {
            // Models that changed since the scan travel with the plan, so the clean-up can report them.
            auto planned = LocalModelsFinder(context.home).plannedRemoval(chosen);
            return JunkFinder::PlannedRemoval{std::move(planned.items), std::move(planned.changed)};
        });
}

// The AI-tool finder for a context: one fresh process snapshot and one moment per call.
AIToolsFinder aiToolsFinder(const ScanContext& context) {
    // Braced initializers are evaluated in order, so the process snapshot is taken before the
    // clock is read and the moment belongs to a time after it. The finder's own home is made
    // canonical, while the activity check receives the home as the context gives it.
    return AIToolsFinder{
        .home = fs::path(CanonicalPath::of(context.home)),
        .macCacheFolder = context.macCacheFolder,
        .claudeTempRoot = ScanContext::claudeTempRoot(context.systemRoot),
        .activity = AIToolsFinder::Activity::of(
            context.home, AIToolsFinder::Activity::runningProcesses(context.runningApps.processFolder)),
        .now = now()};
}

JunkFinder aiTools() {
    return JunkFinder(
        std::string(AIToolsFinder::categoryID), [] { return AIToolsFinder::title(); },
        [](const ScanContext& context, std::stop_token stop) {
            // This scan() takes no token and runs to its end even when a stop is requested
            // meanwhile.
            ScanCategory category = aiToolsFinder(context).scan();
            // A stop is noticed only here: the found items are dropped, but the category itself is
            // still returned, so the caller gets an empty category and not a partial answer.
            if (stop.stop_requested()) category.items.clear();
            return category;
        },
        [](const ScanContext& context) { return aiToolsFinder(context).offeredNow(); });
}

// Scan and re-check must be given the same age limit. If they differed, a folder offered by one
// could be refused by the other for no change on disk. Only the moment differs between them. Here
// the stop token is handed on, so the finder itself can end early.
JunkFinder buildFolders() {
    return JunkFinder(
        std::string(BuildFoldersFinder::categoryID), [] { return BuildFoldersFinder::title(); },
        [](const ScanContext& context, std::stop_token stop) {
            return BuildFoldersFinder(context.home, now(), SpecialFinders::minAgeDays).scan(stop);
        },
        [](const ScanContext& context) {
            return BuildFoldersFinder(context.home, now(), SpecialFinders::minAgeDays).offeredNow();
        });
}

// Supplies neither a re-check nor a planning closure, so both are left to what JunkFinder does
// without them.
JunkFinder xcodeDeviceSupport() {
    return JunkFinder(
        std::string(DeviceSupportFinder::categoryID), [] { return DeviceSupportFinder::title(); },
        [](const ScanContext& context, std::stop_token stop) {
            return DeviceSupportFinder(context.home, now(), SpecialFinders::minAgeDays).scan(stop);
        });
}

// The Android finder for a context: one fresh look at the running executables per call.
AndroidEmulatorsFinder androidFinder(const ScanContext& context) {
    return AndroidEmulatorsFinder(
        context.home, AndroidEmulatorsFinder::emulatorRuns(context.runningApps.executablePaths()));
}

// Scan, re-check and planning each go through androidFinder(), so an emulator started after the
// scan is taken into account by the later steps.
JunkFinder androidEmulators() {
    return JunkFinder(
        std::string(AndroidEmulatorsFinder::emulatorsID),
        [] { return AndroidEmulatorsFinder::emulatorsTitle(); },
        [](const ScanContext& context, std::stop_token) { return androidFinder(context).scanEmulators(); },
        [](const ScanContext& context) { return androidFinder(context).emulatorsNow(); },
        [](const ScanContext& context, const std::vector<ScanItem>& chosen) {
            // A device goes together with its .ini file; a device gone since the scan is reported.
            auto items = androidFinder(context).removal(chosen);
            // Collects the chosen items that the removal no longer contains, compared by URL. With
            // A and B chosen and a removal of A plus its .ini file, only B ends up here. The extra
            // .ini file is not reported, because the loop runs over the chosen items and not over
            // the removal.
            std::vector<fs::path> changed;
            for (const ScanItem& item : chosen)
                if (std::none_of(items.begin(), items.end(),
                                 [&](const ScanItem& kept) { return kept.url() == item.url(); }))
                    changed.push_back(item.url());
            // The items may be moved only now, since the loop above still compares against them.
            return JunkFinder::PlannedRemoval{std::move(items), std::move(changed)};
        });
}

// Uses the same class and the same look at running emulators as androidEmulators(), but a
// different ID and scan. With no planning closure, the chosen images are not expanded or checked
// for changes here.
JunkFinder androidSystemImages() {
    return JunkFinder(
        std::string(AndroidEmulatorsFinder::imagesID), [] { return AndroidEmulatorsFinder::imagesTitle(); },
        [](const ScanContext& context, std::stop_token) { return androidFinder(context).scanImages(); },
        [](const ScanContext& context) { return androidFinder(context).imagesNow(); });
}

// Built from the context's places and not from the home folder alone. Both closures must use the
// same places, so that the re-check looks where the scan looked.
JunkFinder brokenLaunchItems() {
    return JunkFinder(
        std::string(BrokenLaunchItemsFinder::categoryID), [] { return BrokenLaunchItemsFinder::title(); },
        [](const ScanContext& context, std::stop_token) {
            return BrokenLaunchItemsFinder::in(context.places()).scan();
        },
        [](const ScanContext& context) {
            return BrokenLaunchItemsFinder::in(context.places()).offeredNow();
        });
}

// Needs only the home folder: no age limit, no moment and no process snapshot take part.
JunkFinder brokenPreferences() {
    return JunkFinder(
        std::string(BrokenPreferencesFinder::categoryID), [] { return BrokenPreferencesFinder::title(); },
        [](const ScanContext& context, std::stop_token) {
            return BrokenPreferencesFinder{context.home}.scan();
        },
        [](const ScanContext& context) { return BrokenPreferencesFinder{context.home}.offeredNow(); });
}

// Takes its folders from context.places(), as brokenLaunchItems() does, and applies no age limit
// from this registry.
JunkFinder jetBrainsOldVersions() {
    return JunkFinder(
        std::string(JetBrainsVersionsFinder::categoryID), [] { return JetBrainsVersionsFinder::title(); },
        [](const ScanContext& context, std::stop_token) {
            return JetBrainsVersionsFinder::in(context.places()).scan();
        },
        [](const ScanContext& context) {
            return JetBrainsVersionsFinder::in(context.places()).offeredNow();
        });
}

} // namespace

// A public member, unlike the other factories here, so this finder can be obtained without
// building the whole list. The closures can name minAgeDays without a capture because it is a
// static constant.
JunkFinder SpecialFinders::nodeModules() {
    // Built afresh for the scan and for every re-check, each with its own moment.
    return JunkFinder(
        std::string(NodeModulesFinder::categoryID), [] { return NodeModulesFinder::title(); },
        [](const ScanContext& context, std::stop_token stop) {
            return NodeModulesFinder(context.home, now(), minAgeDays).scan(stop);
        },
        [](const ScanContext& context) {
            return NodeModulesFinder(context.home, now(), minAgeDays).offeredNow();
        });
}

// The designed order of the suite's finders. The Intel code removal joins in its place when it is
// built:
//   1 "xcodeDeviceSupport", 2 "nodeModules", 3 "buildFolders", 4 "jetBrainsOldVersions",
//   5 "androidEmulators", 6 "androidSystemImages", 7 "aiTools", 8 "localModels",
//   9 "brokenLaunchItems", 10 "brokenPreferences", 11 "intelCode" (the only one outside Vezod Edav).
std::vector<JunkFinder> SpecialFinders::all() {
    // The order of these calls is the registry order. A new finder belongs at its designed place,
    // not simply at the end.
    std::vector<JunkFinder> finders;
    finders.push_back(xcodeDeviceSupport());
    finders.push_back(nodeModules());
    finders.push_back(buildFolders());
    finders.push_back(jetBrainsOldVersions());
    finders.push_back(androidEmulators());
    finders.push_back(androidSystemImages());
    finders.push_back(aiTools());
    finders.push_back(localModels());
    finders.push_back(brokenLaunchItems());
    finders.push_back(brokenPreferences());
    // This one is built by IntelCode itself, so its closures are not found among the factories
    // above.
    finders.push_back(IntelCode::finder());
    return finders;
}

} // namespace kestrane

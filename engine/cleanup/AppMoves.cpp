#include "engine/cleanup/AppMoves.h"

#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/FileID.h"
#include "engine/foundation/PrivilegedRequest.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/privileged/AppOwnership.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedService.h"

#include <exception>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

// The cleaner's own move of the one item, with no experimental entries.
CleanupResult ordinaryMove(const ScanContext& context, const ScanItem& item) {
    return context.cleaner->clean({item}, {});
}

std::optional<TrashPlacement> placementOf(const CleanupResult& result, const ScanItem& item) {
    const auto found = result.trashLocations.find(item.url());
    if (found == result.trashLocations.end()) return std::nullopt;
    return found->second;
}

// The item's path as it was confirmed; a folder's trailing separators carry no meaning.
std::string confirmedPath(const ScanItem& item) {
    std::string text = item.url().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string protectedText(const std::string& name) {
    return "Die Sicherheitsregeln schützen " + UnicodeText::isolated(name) + "; die App bleibt installiert.";
}

// The refusal of an app the cleaner did not move: the removal's own text for an entry that changed
// since it was listed, else the safety rules'.
std::string refusalText(const ScanContext& context, const ScanItem& item, const std::string& name) {
    return RemovalSideSteps::changedText(context.cleaner->policy(), item).value_or(protectedText(name));
}

} // namespace

std::string AppMoves::ownershipCommand(const std::string& path, std::uint32_t uid) {
    return AppOwnership::command(path, uid);
}

std::string AppMoves::ownerLeftChangedNote(const std::string& name,
                                           std::optional<std::uint32_t> formerOwner) {
    std::string text =
        "Der Helfer hat " + UnicodeText::isolated(name) +
        " deinem Benutzerkonto übergeben, die App ließ sich danach aber nicht in den Papierkorb "
        "legen. Sie bleibt installiert und gehört jetzt dir";
    if (formerOwner)
        text += " statt wie bisher dem Konto mit der Benutzer-ID " + std::to_string(*formerOwner);
    return text + ".";
}

AppMoves::AppMove AppMoves::moveAppFirst(const ScanContext& context, const ScanItem& item,
                                         const std::string& name) {
    const CleanupResult first = ordinaryMove(context, item);
    if (!first.trashed.empty()) return AppMove::moved(placementOf(first, item));
    if (!first.alreadyGone.empty()) return AppMove::gone();
    if (first.failed.empty()) return AppMove::refused(refusalText(context, item, name));

    const HelperMove helper = moveAppThroughHelper(context, item);
    if (helper.moved) return AppMove::moved(*helper.moved);

    const std::optional<std::string> ownerNote =
        helper.ownerLeftChanged ? std::optional(ownerLeftChangedNote(name, helper.formerOwner))
                                : std::nullopt;
    const FinderTrash::Outcome finder = trashThroughFinder(context, item, name);
    switch (finder.kind) {
    case FinderTrash::Outcome::Kind::moved:
        return AppMove::moved(finder.placement);
    case FinderTrash::Outcome::Kind::failed:
        return AppMove::refused(finder.message, ownerNote);
    case FinderTrash::Outcome::Kind::cancelled:
        break;
    }
    return AppMove::refused("Abgebrochen: " + UnicodeText::isolated(name) + " bleibt installiert.",
                            ownerNote);
}

AppMoves::HelperMove AppMoves::moveAppThroughHelper(const ScanContext& context, const ScanItem& item) {
    const uid_t user = ::getuid();
    struct stat before {};
    const bool readable = ::lstat(item.url().c_str(), &before) == 0;

    const std::shared_ptr<PrivilegedService> service = context.privilegedService(item.url());
    if (!service) return {};

    // The helper gets the path as the user confirmed it, never resolved here: a folder on the way
    // that became a link must not turn the request into one for the place it leads to. The entry
    // confirmed travels with it, and the helper changes only that very folder.
    const std::string path = confirmedPath(item);
    std::optional<FileID> identity;
    if (item.identity())
        identity = item.identity()->item;
    else if (readable)
        identity = FileID::ofStatus(before);
    if (!identity) return {};
    const auto uid = static_cast<std::uint32_t>(user);
    PrivilegedJob job;
    try {
        job = PrivilegedJob(PrivilegedRequest::ownApp(path, uid, *identity), ownershipCommand(path, uid));
    } catch (const std::exception&) {
        return {}; // a path no shell text can carry is never sent
    }
    std::optional<CommandResult> answer;
    try {
        answer = service->perform(job);
    } catch (const std::exception&) {
        answer.reset();
    }
    if (!answer || answer->exitCode != 0) return {};

    const CleanupResult second = ordinaryMove(context, item);
    if (!second.trashed.empty()) return {placementOf(second, item), false, std::nullopt};

    HelperMove stayed;
    stayed.ownerLeftChanged = true;
    if (readable && before.st_uid != user)
        stayed.formerOwner = static_cast<std::uint32_t>(before.st_uid);
    else if (readable)
        stayed.ownerLeftChanged = false; // it was this user's before: nothing changed
    return stayed;
}

FinderTrash::Outcome AppMoves::trashThroughFinder(const ScanContext& context, const ScanItem& item,
                                                  const std::string& name) {
    if (!context.cleaner->policy().canRemove(item.url()))
        return FinderTrash::Outcome::failed(protectedText(name));
    // Finder is handed the path and follows every link on it: an app that is no longer the one the
    // listing met is never handed over.
    if (auto changed = RemovalSideSteps::changedText(context.cleaner->policy(), item))
        return FinderTrash::Outcome::failed(std::move(*changed));
    return FinderTrash::move(item.url(), name, context.askFinder);
}

} // namespace kestrane

/*
 * Decides, for one property list, which launchd domain it belongs to, whether its label and
 * session types let it be switched, and whether a job launchd reports really comes from this file.
 * ownership and expectation judge the same answer: the first sorts it into own, notLoaded, foreign
 * or unknown, the second gives a value for just the first two. Nothing here runs launchctl or
 * changes the item; the caller brings the answer.
 */
#include "engine/startup/LaunchItem.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/HashMix.h"

#include <algorithm>

namespace kestrane {

namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Changes A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, stay as
// they are.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Both paths go through CanonicalPath::of, so launchd's spelling may differ from the item's and
// still count as the same file.
bool isThisFile(const std::string& reported, const std::filesystem::path& url) {
    return CanonicalPath::of(std::filesystem::path(reported)) == CanonicalPath::of(url);
}

} // namespace

const std::array<LaunchItem::Scope, 3>& LaunchItem::allScopes() {
    static const std::array<Scope, 3> scopes{Scope::user, Scope::allUsersAgent, Scope::daemon};
    return scopes;
}

const std::string& title(LaunchItem::Scope scope) {
    static const std::string user = "Benutzer-Agent";
    static const std::string allUsers = "Agent für alle Benutzer";
    static const std::string daemon = "System-Daemon";
    switch (scope) {
    case LaunchItem::Scope::user:
        return user;
    case LaunchItem::Scope::allUsersAgent:
        return allUsers;
    case LaunchItem::Scope::daemon:
        return daemon;
    }
    // Reached only by a value outside the enumeration; the returned reference needs a string that
    // outlives the call.
    return user;
}

bool needsAdmin(LaunchItem::Scope scope) {
    return scope != LaunchItem::Scope::user;
}

LaunchDomain LaunchItem::domain(std::uint32_t uid) const {
    return scope == Scope::daemon ? LaunchDomain::system() : LaunchDomain::gui(uid);
}

std::optional<std::string> LaunchItem::sessionProblem() const {
    if (!sessionTypes) return std::nullopt;
    const std::string sessionType = scope == Scope::daemon ? "System" : "Aqua";
    // One matching type is enough. An agent limited to Aqua and Background passes, a daemon with
    // the same list gets the text below, and an empty list fails in either scope.
    if (std::find(sessionTypes->begin(), sessionTypes->end(), sessionType) != sessionTypes->end())
        return std::nullopt;
    std::string joined;
    for (std::size_t index = 0; index < sessionTypes->size(); ++index) {
        if (index > 0) joined += ", ";
        joined += (*sessionTypes)[index];
    }
    return "Lädt nur in der Sitzungsart " + joined +
           "; in welcher Domäne launchd den Job führt, ist nicht sicher. Kestrane schaltet ihn deshalb "
           "nicht.";
}

JobOwnership LaunchItem::ownership(const std::optional<LoadedJob>& answer) const {
    if (!answer) return JobOwnership::unknown();
    if (answer->kind == LoadedJob::Kind::notLoaded) return JobOwnership::notLoaded();
    // Launchd has the label but names no file, so the job cannot be this item's: foreign, not
    // unknown.
    if (!answer->path) return JobOwnership::foreign(std::nullopt);
    if (isThisFile(*answer->path, url)) return JobOwnership::own();
    return JobOwnership::foreign(answer->path);
}

std::optional<JobExpectation> LaunchItem::expectation(const std::optional<LoadedJob>& answer) const {
    if (!answer) return std::nullopt;
    if (answer->kind == LoadedJob::Kind::notLoaded) return JobExpectation::notLoaded();
    // The reported text itself, not its canonical form: the shell guard compares launchd's output.
    if (answer->path && isThisFile(*answer->path, url)) return JobExpectation::loadedFrom(*answer->path);
    // Foreign jobs end here, with or without a path, so the caller gets no expectation to act on.
    return std::nullopt;
}

bool LaunchItem::isAddressable(std::string_view label) {
    const std::string lower = asciiLower(label);
    if (lower.starts_with("com.apple.") || lower.starts_with("application.")) return false;
    // The empty test comes first because front() on an empty view is undefined. The leading letter
    // or digit also keeps a label such as -w from looking like an option.
    if (label.empty() || !isAsciiAlphanumeric(label.front())) return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return isAsciiAlphanumeric(c) || c == '.' || c == '_' || c == '-'; });
}

} // namespace kestrane

// Takes in the fields that the defaulted equality compares. Hashing anything equality ignores
// would let equal items land in different buckets.
std::size_t std::hash<kestrane::LaunchItem>::operator()(const kestrane::LaunchItem& item) const noexcept {
    kestrane::HashMix mix;
    const auto text = [&mix](const std::string& value) { mix.add(std::hash<std::string>{}(value)); };
    mix.add(std::filesystem::hash_value(item.url));
    text(item.label);
    // The presence flag goes in first, so an absent program and an empty one feed different input;
    // the other optionals follow the same pattern.
    mix.add(item.program.has_value());
    if (item.program) text(*item.program);
    mix.add(static_cast<std::size_t>(item.scope));
    mix.add(item.isBroken);
    mix.add(item.readError.has_value());
    if (item.readError) text(*item.readError);
    mix.add(item.fileID.has_value());
    if (item.fileID) {
        mix.add(std::hash<std::int64_t>{}(item.fileID->device));
        mix.add(std::hash<std::uint64_t>{}(item.fileID->inode));
    }
    mix.add(item.sessionTypes.has_value());
    if (item.sessionTypes) {
        mix.add(item.sessionTypes->size());
        for (const auto& type : *item.sessionTypes)
            text(type);
    }
    return mix.value();
}

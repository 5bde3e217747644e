/*
 * Tells from Safari's extension list on disk whether an extension filed under one of the given
 * names is switched on. Reading falls into two halves: without the list's bytes, the state of the
 * folders around it decides between unreadable and notFound; with them, the parsed entries decide.
 */
#include "engine/browsercare/SafariExtension.h"

#include "engine/foundation/PropertyListFile.h"
#include "platform/BoundedRead.h"
#include "platform/HeldFolder.h"

namespace fs = std::filesystem;

namespace kestrane {

fs::path SafariExtension::container(const fs::path& home) {
    return home / "Library/Containers/com.apple.Safari";
}

fs::path SafariExtension::extensionList(const fs::path& home) {
    return container(home) / "Data/Library/Safari/WebExtensions/Extensions.plist";
}

SafariExtension SafariExtension::read(const fs::path& home, const std::set<std::string>& names) {
    const fs::path library = container(home) / "Data/Library";
    const fs::path list = extensionList(home);
    const auto bytes = BoundedRead::ofFile(list, true, PropertyListFile::largestFile).bytes;
    if (!bytes) {
        // Opened only, not read: reading would date the folder.
        const bool listed = HeldFolder::open(library).has_value();
        std::error_code statError;
        // The list is there but gave no bytes, so nothing can be said about the extension.
        if (fs::exists(fs::symlink_status(list, statError))) return {State::unreadable};
        const bool containerExists = fs::exists(fs::symlink_status(container(home), statError));
        // No container gives notFound, and so does a container whose library folder opens; only a
        // container with a library that does not open gives unreadable.
        return {containerExists && !listed ? State::unreadable : State::notFound};
    }
    const auto document = PropertyListFile::parse(*bytes);
    if (!document || !document->root().isDictionary()) return {State::unreadable};
    bool found = false;
    for (const std::string& name : names) {
        const auto entry = document->root()[name];
        if (!entry || !entry->isDictionary()) continue;
        // An entry whose "Enabled" is missing or not true still counts as found. The search goes
        // on, because a later name may be enabled.
        found = true;
        const auto enabled = (*entry)["Enabled"];
        if (enabled && enabled->boolean() == true) return {State::enabled};
    }
    return {found ? State::disabled : State::notFound};
}

std::string toString(SafariExtension::State state) {
    switch (state) {
    case SafariExtension::State::enabled:
        return "enabled";
    case SafariExtension::State::disabled:
        return "disabled";
    case SafariExtension::State::notFound:
        return "notFound";
    case SafariExtension::State::unreadable:
        return "unreadable";
    }
    return {};
}

} // namespace kestrane

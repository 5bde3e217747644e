/*
 * Gives leftovers their selection key, default choice, text form of the kind and hash, and sums
 * the sizes of an orphan group. The key and the hash both build on the text form of the kind.
 */
#include "engine/uninstaller/Leftover.h"

#include "engine/foundation/HashMix.h"

#include <functional>

namespace kestrane {

std::string Leftover::id() const {
    // The kind keeps two leftovers with the same path apart: an app's login item and Dock tile
    // become "loginItem:/Applications/X.app" and "dockTile:/Applications/X.app".
    return toString(kind) + ":" + item.url().string();
}

bool Leftover::isPreselected() const {
    return !isShared && !isOptional && !isExperimental && !isBrowserProfile && kind != Kind::systemFile;
}

std::int64_t OrphanGroup::totalSize() const {
    std::int64_t total = 0;
    for (const Leftover& leftover : leftovers)
        total += leftover.item.size();
    return total;
}

std::string toString(Leftover::Kind kind) {
    switch (kind) {
    case Leftover::Kind::file:
        return "file";
    case Leftover::Kind::systemFile:
        return "systemFile";
    case Leftover::Kind::loginItem:
        return "loginItem";
    case Leftover::Kind::dockTile:
        return "dockTile";
    }
    return {};
}

std::optional<Leftover::Kind> leftoverKindFromString(std::string_view raw) {
    // A new kind must be added to this list as well as to toString(), or its text will not convert
    // back.
    for (Leftover::Kind kind : {Leftover::Kind::file, Leftover::Kind::systemFile, Leftover::Kind::loginItem,
                                Leftover::Kind::dockTile})
        if (raw == toString(kind)) return kind;
    return std::nullopt;
}

} // namespace kestrane

// Mixes in the fields that equality compares, so equal leftovers hash alike; a field left out of
// operator== must not be added here.
std::size_t std::hash<kestrane::Leftover>::operator()(const kestrane::Leftover& leftover) const noexcept {
    kestrane::HashMix mix;
    mix.add(std::hash<kestrane::ScanItem>{}(leftover.item));
    mix.add(std::hash<std::string>{}(leftover.reason));
    mix.add(leftover.isShared);
    mix.add(std::hash<std::string>{}(kestrane::toString(leftover.kind)));
    mix.add(leftover.isOptional);
    mix.add(leftover.isExperimental);
    mix.add(leftover.isBrowserProfile);
    return mix.value();
}

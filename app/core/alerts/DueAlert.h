#pragma once

#include "engine/foundation/AppArea.h"
#include "engine/monitors/KeepAwake.h"

#include <cstdint>
#include <string>

namespace kestrane {

// Why a keep-awake session ended; the keep-awake controller reports it with its notice.
using KeepAwakeEndReason = KeepAwake::EndReason;

// One notification the app sends. Equal when kind and the payload of that kind are equal; build
// values with the named constructors so unused payload stays zero.
struct DueAlert {
    enum class Kind { lowSpace, fullTrash, fastShrink, keepAwakeEnded, vezodEdav, heavyChrome };

    Kind kind = Kind::vezodEdav;
    std::int64_t bytes = 0; // free, size or lost bytes of the three byte-count kinds
    KeepAwakeEndReason reason = KeepAwakeEndReason::byPerson;

    static DueAlert lowSpace(std::int64_t free) { return {Kind::lowSpace, free}; }
    static DueAlert fullTrash(std::int64_t size) { return {Kind::fullTrash, size}; }
    static DueAlert fastShrink(std::int64_t lost) { return {Kind::fastShrink, lost}; }
    static DueAlert keepAwakeEnded(KeepAwakeEndReason why) { return {Kind::keepAwakeEnded, 0, why}; }
    static DueAlert vezodEdav() { return {Kind::vezodEdav}; }
    static DueAlert heavyChrome() { return {Kind::heavyChrome}; }

    std::string title() const;
    std::string body() const;
    // The area a click on the notification opens.
    AppArea area() const;

    bool operator==(const DueAlert&) const = default;
};

} // namespace kestrane

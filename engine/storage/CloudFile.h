#pragma once

#include "engine/foundation/ScanItem.h"
#include "engine/storage/FileKind.h"

#include <optional>

namespace kestrane {

// One file whose local copy the iCloud scan offers to release: the walked path, the bytes its
// local copy occupies and its modification date, with the later of its access and modification
// dates and its kind.
struct CloudFile {
    ScanItem item;
    std::optional<ScanItem::Date> lastOpened;
    FileKind kind = FileKind::other;

    const std::filesystem::path& id() const { return item.url(); }
    bool operator==(const CloudFile&) const = default;
};

} // namespace kestrane

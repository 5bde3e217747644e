#pragma once

#include "engine/cleanup/CleanupHistory.h"
#include "engine/cleanup/HistoryId.h"
#include "engine/cleanup/HistoryItem.h"
#include "engine/cleanup/ResidentAhead.h"
#include "engine/cleanup/WidgetFreed.h"
#include "platform/MemoryPages.h"

#include <cstdint>
#include <string>

namespace kestrane {

// Writes a removal's items straight into a text, with ids drawn 256 at a time, and sums the bytes
// they free for the widget on the way. With `separate`, the first item is preceded by a comma too.
// The text's pages are zeroed ahead, which also readies them for the write of the file.
class CleanupHistory::ItemWriter {
public:
    // `resident`: the text's whole capacity is resident already (a buffer used before).
    ItemWriter(std::string& out, bool separate, bool resident)
        : out_(out), ahead_(out, zeroPages), separate_(separate) {
        if (resident) ahead_.residentUpToCapacity();
    }

    void add(HistoryItem::Fields fields) {
        ahead_.before(64 * 1024);
        fields.id = ids_.next();
        if (separate_) out_ += ',';
        separate_ = true;
        HistoryItem::appendJson(out_, fields);
        if (fields.size > 0 && WidgetFreed::counts(fields.outcome, false))
            freed_ = saturatingAdd(freed_, fields.size);
    }

    std::int64_t freed() const { return freed_; }

private:
    std::string& out_;
    ResidentAhead ahead_;
    bool separate_;
    HistoryId::Batch ids_;
    std::int64_t freed_ = 0;
};

} // namespace kestrane

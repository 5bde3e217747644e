#pragma once

#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryRestore.h"
#include "platform/Trash.h"
#include "shared/suitefiles/JsonText.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrane::ui::historytest {

namespace fs = std::filesystem;

// Noon (UTC) of a day in March 2025; the 3rd is a Monday.
inline std::chrono::system_clock::time_point march(int day) {
    return *JsonText::parseIsoDate("2025-03-01T12:00:00Z") + std::chrono::days(day - 1);
}

// A fixture home with a freedesktop Trash and a history of its own; files go to the Trash the
// way the live cleaner puts them there.
struct HistoryWorld {
    testing::MacTree home{testing::MacTree::Kind::home};
    testing::TempDir data{"data"};
    fs::path historyFile = data / "Kestrane/history.json";
    fs::path trash = Trash::homeTrash(home.root());
    ScanContext context = makeContext();

    ScanContext makeContext() {
        const fs::path widgets = data / "widgets";
        fs::create_directories(widgets);
        ScanContext made = testing::fixtureContext({.home = home.root(), .systemRoot = home.root()});
        made.history = CleanupHistory::at(historyFile, trash, [widgets] { return std::optional(widgets); });
        return made;
    }

    // Moves the files to the Trash through the context's cleaner and records the removal.
    HistoryEntry removeAndRecord(const std::vector<fs::path>& files, AppArea area = AppArea::systemJunk,
                                 std::chrono::system_clock::time_point date = march(3)) {
        std::vector<ScanItem> items;
        for (const auto& file : files)
            items.emplace_back(file, static_cast<std::int64_t>(fs::file_size(file)));
        const CleanupResult result = context.cleaner->clean(items);
        EXPECT_EQ(result.trashed.size(), files.size());
        return *context.history->record(result, area, std::nullopt, std::nullopt, date).entry;
    }

    static fs::path infoOf(const HistoryItem& item) { return *Trash::infoFileOf(*item.trashPath); }
};

} // namespace kestrane::ui::historytest

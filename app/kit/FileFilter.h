#pragma once

#include "engine/storage/FileKind.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::ui {

// The four settings that narrow a file list. The owning model builds it (normally: its own size
// choice, any age, every kind, not only selected) and computes its visible files with apply().
struct FileFilter {
    using Clock = std::chrono::system_clock;

    // The last-opened condition; a file with no known date counts as opened in the distant past.
    enum class Age { any, lastWeek, week, month, halfYear, year };
    static constexpr std::array<Age, 6> allAges = {Age::any,   Age::lastWeek, Age::week,
                                                   Age::month, Age::halfYear, Age::year};

    // What a screen shows when its filtered list is empty.
    enum class ListState { noFiles, showing, allFiltered, noneSelected, selectedHidden };

    // What the filter needs to know of one file.
    struct Facts {
        std::int64_t size = 0;
        FileKind kind = FileKind::other;
        std::optional<Clock::time_point> lastOpened;
        bool selected = false;
    };

    std::int64_t minimumSize = 0;
    Age age = Age::any;
    std::set<FileKind> kinds;
    bool onlySelected = false;

    bool operator==(const FileFilter&) const = default;

    static std::string title(Age age);
    static std::string_view toString(Age age);
    static std::optional<Age> ageFromString(std::string_view text);
    static std::optional<std::string> text(ListState state);
    // Whether a file last opened at `lastOpened` passes the age test at `now`.
    static bool passes(Age age, std::optional<Clock::time_point> lastOpened, Clock::time_point now);

    bool passes(const Facts& file, Clock::time_point now) const;

    // The files that pass, in their order; `facts` maps a file to its Facts. The time is taken once.
    template <class File, class FactsOf>
    std::vector<File> apply(const std::vector<File>& files, FactsOf&& facts,
                            Clock::time_point now = Clock::now()) const {
        std::vector<File> kept;
        for (const auto& file : files)
            if (passes(facts(file), now)) kept.push_back(file);
        return kept;
    }

    // `isSelected` tells whether a file's identity is in the owner's selection.
    template <class File, class IsSelected>
    ListState listState(const std::vector<File>& files, const std::vector<File>& visible,
                        IsSelected&& isSelected) const {
        if (files.empty()) return ListState::noFiles;
        if (!visible.empty()) return ListState::showing;
        if (!onlySelected) return ListState::allFiltered;
        for (const auto& file : files)
            if (isSelected(file)) return ListState::selectedHidden;
        return ListState::noneSelected;
    }
};

} // namespace kestrane::ui

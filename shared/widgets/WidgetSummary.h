#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace kestrane {

// What the desktop widgets show of the last clean-up: when the newest clean-up that freed
// anything happened and how many bytes it freed. The clean-up history is its only writer.
struct WidgetSummary {
    using Clock = std::chrono::system_clock;

    std::optional<Clock::time_point> lastCleanup;
    std::int64_t lastFreed = 0;

    static constexpr std::string_view fileName = "widget.json";
    // The suite's folder in the user's data folder; the clean-up history lives there too.
    static constexpr std::string_view folderName = "Kestrane";
    // Name of the in-process announcement of a rewritten widget file.
    static constexpr std::string_view didChange = "app.kestrane.widgetSummaryDidChange";
    // Files larger than this are not widget files and read as no data.
    static constexpr std::size_t maximumFileSize = 256 * 1024;

    // $XDG_DATA_HOME/Kestrane, by default ~/.local/share/Kestrane, as the environment says now.
    static std::optional<std::filesystem::path> liveFolder();
    // The folder the writers use: the same as liveFolder().
    static std::optional<std::filesystem::path> writableFolder();

    // The summary in a file; nothing on any problem (missing, unreadable, too large, malformed),
    // and nothing from a folder that is not the user's own on a way closed to others, or from a
    // file there that is a link or not the user's (the folder held as the suite's folders are).
    static std::optional<WidgetSummary> read(const std::filesystem::path& file);
    // The bytes of such a file of the suite (at most maximumFileSize), read as `read` reads them.
    static std::optional<std::string> readOwnFile(const std::filesystem::path& file);
    // Writes atomically; throws the writing error. Does not create the folder.
    void write(const std::filesystem::path& file) const;
    // Writes unless the file already holds this summary at the precision the file stores
    // (whole seconds); true when it wrote. Throws the writing error.
    bool writeIfChanged(const std::filesystem::path& file) const;
    // The same for the widget file in a held folder of the suite, read and written in that very
    // folder, never through a link at the file's name.
    bool writeIfChanged(int folder) const;
    // This summary as it reads back from a file: the date cut to whole seconds.
    WidgetSummary storedForm() const;

    nlohmann::json toJson() const;
    // Throws JsonText::DecodeError.
    static WidgetSummary fromJson(const nlohmann::json& json);
    static std::optional<WidgetSummary> decode(std::string_view text);

    // In-process observers of didChange, called synchronously on the posting thread with the
    // widget file's path. The token removes the observer again.
    using Observer = std::function<void(const std::filesystem::path&)>;
    static int addDidChangeObserver(Observer observer);
    static void removeDidChangeObserver(int token);
    static void postDidChange(const std::filesystem::path& file);

    bool operator==(const WidgetSummary&) const = default;
};

} // namespace kestrane

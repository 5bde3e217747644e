#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrane {

// The home folder and the per-user XDG base folders of the user that runs the process, as the
// platform's user folders work them out, with the system's name for "no home". Every answer is
// looked up afresh, so a changed environment takes effect at once.
class UserHome {
public:
    // $HOME when it is an absolute path (so the app can be pointed at another home), else the
    // password database's entry for the current user, else "/nonexistent" (the system's name for
    // "no home"; never the working directory).
    static std::filesystem::path url();

    // Each follows its variable when that holds an absolute path (relative values are ignored, as
    // the XDG rules say), else its default below the home folder.
    static std::filesystem::path dataHome();   // $XDG_DATA_HOME, ~/.local/share
    static std::filesystem::path configHome(); // $XDG_CONFIG_HOME, ~/.config
    static std::filesystem::path cacheHome();  // $XDG_CACHE_HOME, ~/.cache
    static std::filesystem::path stateHome();  // $XDG_STATE_HOME, ~/.local/state

    // The user's cache folder ($XDG_CACHE_HOME), made with mode 0700 when it is missing.
    static std::optional<std::filesystem::path> privateCacheFolder();
    // The user's private folder "kestrane-<uid>" in $TMPDIR (or /tmp), made with mode 0700 and
    // given only while it is a real folder of this user that nobody else may enter.
    static std::optional<std::filesystem::path> privateTempFolder();
    // $XDG_RUNTIME_DIR while it is a real folder of this user that nobody else may enter, else
    // privateTempFolder(): never a folder another user made or can enter (a runtime folder kept
    // from the user who ran sudo, or one planted in the shared temporary folder).
    static std::optional<std::filesystem::path> privateRuntimeFolder();
    // A configured folder given as bytes: up to the first zero byte (all of them when there is
    // none), valid UTF-8 and beginning with "/"; nothing otherwise.
    static std::optional<std::filesystem::path> folderFromConfigurationValue(std::string_view bytes);
};

} // namespace kestrane

/*
 * Reads desktop settings by running the gsettings tool, either when the question is asked or ahead
 * of it on a detached thread. Answers read ahead wait as futures in one map, guarded by a mutex
 * and keyed by tool path and setting key. A question first takes its future out of that map and
 * runs the tool itself only when there is none.
 */
#include "app/platform/GnomeSettings.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrane {

namespace {

using Question = std::pair<std::filesystem::path, std::string>;

std::optional<std::string> ask(const std::filesystem::path& gsettings, const std::string& key,
                               std::chrono::duration<double> limit) {
    ToolProcess tool(ToolCommand{
        .executable = gsettings,
        .arguments = {"get", "org.gnome.desktop.interface", key},
    });
    const auto result = tool.run(limit);
    if (!result.succeeded()) return std::nullopt;
    return UnicodeText::trimmed(result.text());
}

struct ReadAhead {
    std::mutex mutex;
    std::map<Question, std::shared_future<std::optional<std::string>>> answers;
};

// Never destroyed: a read still running when the process ends is not waited for.
ReadAhead& readsAhead() {
    static auto* reads = new ReadAhead;
    return *reads;
}

} // namespace

std::optional<std::string> GnomeSettings::interfaceValue(const std::filesystem::path& gsettings,
                                                         const std::string& key,
                                                         std::chrono::duration<double> limit) {
    std::shared_future<std::optional<std::string>> early;
    {
        auto& reads = readsAhead();
        const std::lock_guard lock(reads.mutex);
        // Found and erased under one lock, so of two threads asking at once only one takes the
        // early answer.
        if (const auto found = reads.answers.find({gsettings, key}); found != reads.answers.end()) {
            early = found->second;
            reads.answers.erase(found);
        }
    }
    // The read ahead ran under its own limit; this question waits no longer than its own.
    if (early.valid()) return early.wait_for(limit) == std::future_status::ready ? early.get() : std::nullopt;
    // Reached only when nothing was read ahead: an early answer that failed or is late gives none,
    // without a second run.
    return ask(gsettings, key, limit);
}

void GnomeSettings::readAhead(const std::filesystem::path& gsettings, const std::string& key,
                              std::chrono::duration<double> limit) {
    std::packaged_task<std::optional<std::string>()> task(
        [gsettings, key, limit] { return ask(gsettings, key, limit); });
    auto& reads = readsAhead();
    {
        const std::lock_guard lock(reads.mutex);
        // Stored before the thread starts, so a question asked right after this call finds the
        // future and waits on it. A repeated read ahead replaces the earlier future.
        reads.answers.insert_or_assign({gsettings, key}, task.get_future().share());
    }
    std::thread(std::move(task)).detach();
}

} // namespace kestrane

// The purge tool over a scripted recovery, for tests that run the tool as a real child. The
// script comes from the environment:
//   KESTRANE_PURGE_AVAILABLE  free bytes of any existing volume (missing volumes name none)
//   KESTRANE_PURGE_ANSWER     "value:N" or "error:TEXT" (answered after 50 ms), or "never"
//   KESTRANE_PURGE_NOTES      file that gets "started" when the recovery starts and
//                             "cancel TOKEN" for every cancel
//   KESTRANE_PURGE_LIMIT, KESTRANE_PURGE_GRACE  seconds, instead of the tool's own
#include "purge/PurgeTool.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace kestrane;

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

void note(const std::string& line) {
    const std::string file = env("KESTRANE_PURGE_NOTES");
    if (!file.empty()) std::ofstream(file, std::ios::app) << line << "\n" << std::flush;
}

class ScriptedBackend final : public PurgeBackend {
public:
    bool load() override { return true; }
    std::optional<std::int64_t> available(const std::filesystem::path& volume) override {
        if (!std::filesystem::exists(volume)) return std::nullopt;
        return std::stoll(env("KESTRANE_PURGE_AVAILABLE", "1000"));
    }
    void start(const std::filesystem::path&, std::int64_t, std::optional<PurgeRun::Token>& token,
               Completion completion) override {
        token = "token-1";
        note("started");
        const std::string answer = env("KESTRANE_PURGE_ANSWER", "never");
        if (answer == "never") return;
        std::thread([answer, completion] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (answer.starts_with("error:")) {
                completion(0, answer.substr(6));
            } else {
                completion(std::stoll(answer.substr(6)), std::nullopt);
            }
        }).detach();
    }
    void cancel(const PurgeRun::Token& token) override { note("cancel " + token); }
};

} // namespace

int main(int argc, char** argv) {
    ScriptedBackend backend;
    PurgeLimits limits;
    if (const std::string limit = env("KESTRANE_PURGE_LIMIT"); !limit.empty())
        limits.timeLimit = std::stod(limit);
    if (const std::string grace = env("KESTRANE_PURGE_GRACE"); !grace.empty())
        limits.startGrace = std::stod(grace);
    runPurgeTool(argc, argv, backend, limits);
}

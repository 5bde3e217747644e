#pragma once

#include "engine/foundation/CommandResult.h"
#include "helper/IdleExit.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace kestrane {

// Answers the calls of one admitted connection. Keeps nothing between calls but the caller's uid.
//   {"call":"version"}                 -> {"version":"2"}
//   {"call":"perform","job":<job>}     -> {"exitCode":N,"output":"..."}
class HelperService {
public:
    HelperService(std::uint32_t caller, std::filesystem::path systemRoot, IdleExit& idle)
        : caller_(caller), systemRoot_(std::move(systemRoot)), idle_(idle) {}

    // The reply to one call; none for a call the protocol does not know, after which the
    // connection is dropped.
    std::optional<nlohmann::json> answer(const nlohmann::json& call);

    nlohmann::json version();
    // A job that does not decode is refused as empty; every other job goes through the executor,
    // which verifies it again over the system root before anything runs.
    nlohmann::json perform(const nlohmann::json& job);

    // The reply for a result: only "exitCode" and "output", the output made valid UTF-8 and, should
    // it not fit into one frame, shortened from its start.
    static nlohmann::json encodeResult(const CommandResult& result);

    std::uint32_t caller() const { return caller_; }

private:
    std::uint32_t caller_;
    std::filesystem::path systemRoot_;
    IdleExit& idle_;
};

} // namespace kestrane

#pragma once

#include "engine/protection/XProtectRules.h"
#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The messages of a compilation that failed, one line per problem.
class YaraCompileError : public Error {
public:
    explicit YaraCompileError(std::vector<std::string> messages);
    const std::vector<std::string>& messages() const noexcept { return messages_; }

private:
    std::vector<std::string> messages_;
};

// One compiled YARA rule set, immutable after construction; may be shared between threads.
class YaraRules {
public:
    // The default time limit of one file's scan, in seconds.
    static constexpr std::int32_t defaultTimeout = 10;

    // Compiles the sources in order, each under its name as namespace. Throws YaraCompileError
    // with the errors of the first faulty source ("<name>: Zeile <n>: <message>"); warnings never
    // fail the compilation.
    YaraRules(const std::vector<XProtectRules::Source>& sources, std::optional<std::string> version,
              std::int32_t timeout = defaultTimeout);
    ~YaraRules();
    YaraRules(const YaraRules&) = delete;
    YaraRules& operator=(const YaraRules&) = delete;

    const std::optional<std::string>& version() const { return version_; }
    std::int32_t timeout() const { return timeout_; }
    // Number of rules in the set, as the library counts them.
    std::size_t ruleCount() const;

    // Whether the library's one-time start succeeded (tried once per process).
    static bool initialized();

private:
    void* rules_ = nullptr; // YR_RULES*, kept out of this header
    std::optional<std::string> version_;
    std::int32_t timeout_;
};

} // namespace kestrane

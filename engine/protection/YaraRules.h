#pragma once

#include "engine/foundation/LocalFile.h"
#include "engine/protection/XProtectRules.h"
#include "platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The library's rule record, declared here so its header stays private to this folder.
struct YR_RULE;

namespace kestrane {

// One rule that matched a file, with the text shown for it.
struct YaraMatch {
    std::string rule;
    // The rule's last string "description" meta; the rule's identifier when it has none.
    std::string description;

    bool operator==(const YaraMatch&) const = default;
};

// Why one file was not scanned. The rule set stays usable.
class YaraScanError : public Error {
public:
    // The file was not opened (LocalFile's refusal), or the library's non-zero result code of
    // the scan, its time-out included.
    using Reason = std::variant<LocalFile::Refusal, int>;

    YaraScanError(Reason reason, std::filesystem::path file);
    const Reason& reason() const noexcept { return reason_; }
    const std::filesystem::path& file() const noexcept { return file_; }

    // "<name> ist zu groß", "YARA-Fehler <code> bei <name>", …; <name> is the file's last component.
    static std::string describe(const Reason& reason, const std::filesystem::path& file);

private:
    Reason reason_;
    std::filesystem::path file_;
};

// The messages of a compilation that failed, one line per problem.
class YaraCompileError : public Error {
public:
    explicit YaraCompileError(std::vector<std::string> messages);
    // The library's own lines, which are English: what() puts them under a German sentence.
    static YaraCompileError fromLibrary(std::vector<std::string> messages);
    const std::vector<std::string>& messages() const noexcept { return messages_; }

private:
    YaraCompileError(std::string text, std::vector<std::string> messages);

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

    // Files above this many bytes are refused before the library sees them.
    static constexpr std::int64_t maximumFileSize = 250'000'000;

    // The matching rules in the library's order. Throws YaraScanError when the file is refused
    // (not a regular local file, a link, too large) or the library fails or runs out of time; the
    // matches found before a failure are dropped. Any thread, several at once.
    std::vector<YaraMatch> scan(const std::filesystem::path& file) const;
    // The same without throwing: the matches or why the file was not scanned.
    std::variant<std::vector<YaraMatch>, YaraScanError::Reason>
    outcome(const std::filesystem::path& file) const;
    // The outcome for a file the caller opened through LocalFile's checks; the descriptor stays
    // the caller's.
    std::variant<std::vector<YaraMatch>, YaraScanError::Reason> outcomeOfDescriptor(int file) const;

    // The match of one rule the library reports.
    static YaraMatch match(const YR_RULE& rule);

private:
    void* rules_ = nullptr; // YR_RULES*, kept out of this header
    std::optional<std::string> version_;
    std::int32_t timeout_;
};

} // namespace kestrane

/*
 * Compiles rule sources with libyara into one set and scans files against it, turning the
 * library's C callbacks and result codes into C++ values and exceptions. Construction gathers
 * compile errors in a local list and stores the finished set in rules_, which every later scan
 * reads and none replaces. A scan by path opens the file through LocalFile, hands the descriptor
 * to the library and collects one YaraMatch per matching rule. Failures travel as a Reason value
 * up to scan(), the one scanning method that turns them into an exception.
 */
#include "engine/protection/YaraRules.h"

#include "platform/FileReading.h"

#include <cstring>
#include <fmt/format.h>
#include <yara.h>

namespace kestrane {

namespace {

// Puts a line break between entries but not after the last; an empty list gives an empty text.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// Collects the compiler's errors; warnings never reach the user and never fail a compilation.
void collectErrors(int level, const char*, int line, const YR_RULE*, const char* message, void* box) {
    // The box is the message list that the YaraRules constructor registers along with this
    // callback.
    if (level != YARA_ERROR_LEVEL_ERROR || message == nullptr || box == nullptr) return;
    static_cast<std::vector<std::string>*>(box)->push_back(fmt::format("Zeile {}: {}", line, message));
}

// Collects the matching rules of one scan; answers "continue" to everything, so a scan runs to its
// end or its time limit.
int collectMatches(YR_SCAN_CONTEXT*, int message, void* data, void* box) {
    // The message kind must be tested before the cast: data points to a rule only for rule
    // messages, and other kinds carry something else or nothing.
    if (message == CALLBACK_MSG_RULE_MATCHING && data != nullptr && box != nullptr)
        static_cast<std::vector<YaraMatch>*>(box)->push_back(
            YaraRules::match(*static_cast<const YR_RULE*>(data)));
    return CALLBACK_CONTINUE;
}

// Ties the library's compiler to a scope, so it is released on each throw in the YaraRules
// constructor as well as on success. The finished rule set is fetched before that and outlives it.
class Compiler {
public:
    Compiler() {
        if (yr_compiler_create(&compiler_) != ERROR_SUCCESS || compiler_ == nullptr)
            throw YaraCompileError({"Kein Speicher für den YARA-Compiler."});
    }
    ~Compiler() { yr_compiler_destroy(compiler_); }
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;
    YR_COMPILER* get() const { return compiler_; }

private:
    YR_COMPILER* compiler_ = nullptr;
};

} // namespace

// The base is initialised first, so describe() reads reason and file before they are moved into
// the members.
YaraScanError::YaraScanError(Reason reason, std::filesystem::path file)
    : Error(describe(reason, file)), reason_(std::move(reason)), file_(std::move(file)) {}

std::string YaraScanError::describe(const Reason& reason, const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // A number is the library's result code; the only other alternative is LocalFile's refusal, so
    // the std::get below it cannot fail.
    if (const int* code = std::get_if<int>(&reason)) return fmt::format("YARA-Fehler {} bei {}", *code, name);
    const auto& refusal = std::get<LocalFile::Refusal>(reason);
    switch (refusal.kind) {
    case LocalFile::Refusal::Kind::cannotOpen:
        return fmt::format("{} ließ sich nicht öffnen ({})", name, std::strerror(refusal.error));
    case LocalFile::Refusal::Kind::notLocal:
        return name + " ist keine lokale Datei";
    case LocalFile::Refusal::Kind::tooLarge:
        return name + " ist zu groß";
    }
    return name + " ist keine lokale Datei";
}

YaraCompileError::YaraCompileError(std::vector<std::string> messages)
    : Error(joinedLines(messages)), messages_(std::move(messages)) {}

YaraCompileError::YaraCompileError(std::string text, std::vector<std::string> messages)
    : Error(text), messages_(std::move(messages)) {}

YaraCompileError YaraCompileError::fromLibrary(std::vector<std::string> messages) {
    // Copies the lines into the text before the list itself is moved into the exception.
    std::string text = "Die Schutzregeln ließen sich nicht übersetzen. Die YARA-Bibliothek meldet:\n" +
                       joinedLines(messages);
    return YaraCompileError(std::move(text), std::move(messages));
}

// A failed start is remembered too: later calls answer false without trying again, and every
// construction then throws.
bool YaraRules::initialized() {
    // Started once per process and never finalised: rule sets may live until the process ends.
    static const bool started = yr_initialize() == ERROR_SUCCESS;
    return started;
}

YaraRules::YaraRules(const std::vector<XProtectRules::Source>& sources, std::optional<std::string> version,
                     std::int32_t timeout)
    : version_(std::move(version)), timeout_(timeout) {
    if (!initialized()) throw YaraCompileError({"libyara konnte nicht starten."});
    const Compiler compiler;
    std::vector<std::string> messages;
    yr_compiler_set_callback(compiler.get(), &collectErrors, &messages);
    for (const auto& source : sources) {
        // After a failed source the compiler takes nothing more, so the first faulty one ends it.
        if (yr_compiler_add_string(compiler.get(), source.text.c_str(), source.name.c_str()) > 0) {
            // Names the source in each line: "Zeile 12: syntax error" from "XProtect.yara" becomes
            // "XProtect.yara: Zeile 12: syntax error".
            for (auto& message : messages)
                message = source.name + ": " + message;
            throw YaraCompileError::fromLibrary(std::move(messages));
        }
    }
    YR_RULES* rules = nullptr;
    if (yr_compiler_get_rules(compiler.get(), &rules) != ERROR_SUCCESS || rules == nullptr)
        throw YaraCompileError({"Die Regeln ließen sich nicht übersetzen."});
    // Set last, because a constructor that throws never runs the destructor and would leave the
    // set unreleased.
    rules_ = rules;
}

YaraRules::~YaraRules() {
    if (rules_ != nullptr) yr_rules_destroy(static_cast<YR_RULES*>(rules_));
}

// Walks the whole table on each call; nothing is cached.
std::size_t YaraRules::ruleCount() const {
    std::size_t count = 0;
    const YR_RULE* rule = nullptr;
    const auto* rules = static_cast<const YR_RULES*>(rules_);
    yr_rules_foreach(rules, rule) {
        ++count;
    }
    return count;
}

// Copies the texts out of the library's record, so a match stays valid after the rule set is
// destroyed.
YaraMatch YaraRules::match(const YR_RULE& rule) {
    YaraMatch found;
    found.rule = rule.identifier != nullptr ? rule.identifier : "";
    found.description = found.rule;
    const YR_RULE* walked = &rule;
    const YR_META* meta = nullptr;
    // Several "description" metas: the last one wins; integer and Boolean ones change nothing.
    yr_rule_metas_foreach(walked, meta) {
        if (meta->type == META_TYPE_STRING && meta->identifier != nullptr && meta->string != nullptr &&
            std::strcmp(meta->identifier, "description") == 0)
            found.description = meta->string;
    }
    return found;
}

std::variant<std::vector<YaraMatch>, YaraScanError::Reason>
YaraRules::outcome(const std::filesystem::path& file) const {
    const auto opened = LocalFile::openDescriptor(file, maximumFileSize);
    if (const auto* refusal = std::get_if<LocalFile::Refusal>(&opened))
        return YaraScanError::Reason(*refusal);
    const int fd = std::get<int>(opened);
    // The library reads through the descriptor, so it is closed only after the scan; the result
    // owns its strings and does not depend on it.
    auto result = outcomeOfDescriptor(fd);
    FileReading::close(fd);
    return result;
}

std::variant<std::vector<YaraMatch>, YaraScanError::Reason> YaraRules::outcomeOfDescriptor(int file) const {
    std::vector<YaraMatch> matches;
    // Fast mode; never the flag that turns off the library's guard around mapped reads, so a file
    // cut short during its scan fails that scan instead of killing the process.
    const int code = yr_rules_scan_fd(static_cast<YR_RULES*>(rules_), file, SCAN_FLAGS_FAST_MODE,
                                      &collectMatches, &matches, timeout_);
    // On a time-out the list may already hold matches. Returning the code drops them, so an empty
    // list means a completed scan without a match.
    if (code != ERROR_SUCCESS) return YaraScanError::Reason(code);
    return matches;
}

std::vector<YaraMatch> YaraRules::scan(const std::filesystem::path& file) const {
    auto result = outcome(file);
    if (auto* reason = std::get_if<YaraScanError::Reason>(&result)) throw YaraScanError(*reason, file);
    return std::move(std::get<std::vector<YaraMatch>>(result));
}

} // namespace kestrane

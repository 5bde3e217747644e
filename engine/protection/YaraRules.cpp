#include "engine/protection/YaraRules.h"

#include <fmt/format.h>
#include <yara.h>

namespace kestrane {

namespace {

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
    if (level != YARA_ERROR_LEVEL_ERROR || message == nullptr || box == nullptr) return;
    static_cast<std::vector<std::string>*>(box)->push_back(fmt::format("Zeile {}: {}", line, message));
}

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

YaraCompileError::YaraCompileError(std::vector<std::string> messages)
    : Error(joinedLines(messages)), messages_(std::move(messages)) {}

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
            for (auto& message : messages)
                message = source.name + ": " + message;
            throw YaraCompileError(std::move(messages));
        }
    }
    YR_RULES* rules = nullptr;
    if (yr_compiler_get_rules(compiler.get(), &rules) != ERROR_SUCCESS || rules == nullptr)
        throw YaraCompileError({"Die Regeln ließen sich nicht übersetzen."});
    rules_ = rules;
}

YaraRules::~YaraRules() {
    if (rules_ != nullptr) yr_rules_destroy(static_cast<YR_RULES*>(rules_));
}

std::size_t YaraRules::ruleCount() const {
    std::size_t count = 0;
    const YR_RULE* rule = nullptr;
    const auto* rules = static_cast<const YR_RULES*>(rules_);
    yr_rules_foreach(rules, rule) {
        ++count;
    }
    return count;
}

} // namespace kestrane

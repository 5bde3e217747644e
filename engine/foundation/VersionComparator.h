#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The one rule that orders version texts of any vendor ("2.4.1", "Version 3.0 beta 2",
// "1.2 (345)", "15.0-RC1", "2024a"). Stateless; never fails.
class VersionComparator {
public:
    VersionComparator() = delete;

    // -1: the first is older, 0: the same, +1: the first is newer.
    enum class Order { ascending = -1, same = 0, descending = 1 };

    struct Token {
        enum class Kind { number, text };
        Kind kind = Kind::number;
        std::string text;

        bool operator==(const Token&) const = default;
    };

    struct Parsed {
        std::vector<Token> main;
        // Present only when the text ends in a parenthesised build part.
        std::optional<std::vector<Token>> build;

        bool operator==(const Parsed&) const = default;
    };

    static Order compare(std::string_view first, std::string_view second);
    static bool isNewer(std::string_view version, std::string_view reference);
    static bool isPrerelease(std::string_view version);

    static Parsed parse(std::string_view version);
    static std::vector<Token> tokens(std::string_view text);
    static std::optional<int> prereleaseRank(const std::string& word);
    static Order compare(const std::vector<Token>& left, const std::vector<Token>& right);
};

} // namespace kestrane

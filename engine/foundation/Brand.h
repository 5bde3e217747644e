#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The product's display name and tagline, read from the brand description that ships in the
// app's resource folder next to the logo.
struct Brand {
    // A text in several languages; a decoded value always has non-empty "de" and "en" entries.
    struct LocalizedText {
        std::map<std::string, std::string> byLanguage;

        std::string de() const;
        std::string en() const;
        // The entry for the language when there is one (even an empty one), else English.
        std::string text(const std::optional<std::string>& language) const;

        // One sentence per line: after ".", "!" or "?" the following white space becomes one line
        // feed when more text follows; after "。", "！" or "？" directly followed by text a line feed
        // is inserted. Marks inside words (2.1) and at the end stay as they are.
        static std::string sentenceLines(std::string_view text);

        // The language the app's interface runs in: German when the app ships no translations,
        // else the first of the user's languages the app speaks (German being its own language).
        // `translations` are the language codes of the app's translation files.
        static std::optional<std::string> appLanguage(const std::set<std::string>& translations,
                                                      const std::vector<std::string>& userLanguages);
        // The user's languages in order of preference, from LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
        static std::vector<std::string> userLanguages();

        friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
    };

    // A description that decodes as JSON but breaks a rule of the format (a tagline without
    // German or English). Missing keys, wrong types and malformed JSON throw the JSON library's
    // own errors.
    class DataCorrupted : public Error {
    public:
        DataCorrupted(std::vector<std::string> codingPath, std::string debugDescription);
        const std::vector<std::string>& codingPath() const { return codingPath_; }
        const std::string& debugDescription() const { return debugDescription_; }

    private:
        std::vector<std::string> codingPath_;
        std::string debugDescription_;
    };

    static constexpr std::string_view resourceFolder = "Brand";
    static constexpr std::string_view fileName = "brand.json";
    static constexpr std::string_view logoFileName = "logo.svg";

    std::string name;
    LocalizedText tagline;

    friend bool operator==(const Brand&, const Brand&) = default;

    // Decodes a brand description; throws when the bytes are no valid description.
    static Brand load(std::string_view bytes);
    // Reads <resources>/Brand/brand.json; an unreadable file throws kestrane::Error, an invalid
    // one what load() throws.
    static Brand read(const std::filesystem::path& resources);
    static std::filesystem::path logoPath(const std::filesystem::path& resources);

    // The app's resource folder, found relative to its executable: "resources" beside it (build
    // tree) or "../share/Kestrane" (installed). The first that holds the brand description.
    static std::optional<std::filesystem::path> findResources(const std::filesystem::path& executable);
};

} // namespace kestrane

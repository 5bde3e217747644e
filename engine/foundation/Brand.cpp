/*
 * Loads the product's name and tagline from a JSON description and chooses the language and line
 * layout for such texts. findResources locates the folder, read fetches the bytes from it, and
 * load parses them and rejects a tagline without German or English. Independently of that,
 * userLanguages collects the preferences from the environment and appLanguage matches them against
 * the translations.
 */
#include "engine/foundation/Brand.h"

#include "engine/foundation/ReadableError.h"
#include "engine/foundation/UnicodeText.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace kestrane {

namespace {

// An empty "de" or "en" entry is refused like a missing one, because text() falls back to English.
// Other languages are not checked and may be empty.
Brand::LocalizedText decodeTagline(const nlohmann::json& json) {
    auto byLanguage = json.get<std::map<std::string, std::string>>();
    const auto filled = [&](const char* code) {
        const auto found = byLanguage.find(code);
        return found != byLanguage.end() && !found->second.empty();
    };
    if (!filled("de") || !filled("en"))
        throw Brand::DataCorrupted({"tagline"}, "taglineWithoutGermanOrEnglish");
    return Brand::LocalizedText{std::move(byLanguage)};
}

// "en_US.UTF-8@euro" -> "en-US"; "C" and "POSIX" name no language.
std::optional<std::string> languageTag(std::string_view value) {
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
    std::string tag(value);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

// "de-AT" gives "de"; a tag without a hyphen comes back whole.
std::string baseLanguage(const std::string& tag) {
    return tag.substr(0, tag.find('-'));
}

} // namespace

Brand::DataCorrupted::DataCorrupted(std::vector<std::string> codingPath, std::string debugDescription)
    : Error("Die Markenbeschreibung ist ungültig (" + debugDescription + ")."),
      codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

std::string Brand::LocalizedText::de() const {
    const auto found = byLanguage.find("de");
    return found == byLanguage.end() ? std::string() : found->second;
}

std::string Brand::LocalizedText::en() const {
    const auto found = byLanguage.find("en");
    return found == byLanguage.end() ? std::string() : found->second;
}

std::string Brand::LocalizedText::text(const std::optional<std::string>& language) const {
    if (language) {
        const auto found = byLanguage.find(*language);
        if (found != byLanguage.end()) return found->second;
    }
    return en();
}

std::string Brand::LocalizedText::sentenceLines(std::string_view text) {
    // Converting to UTF-16 would replace malformed bytes, so such a text is returned untouched.
    if (!UnicodeText::isValidUtf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // The first alternative takes the white space along with the mark, the second takes the mark
    // alone. Both only look ahead at the following character, so it stays in the text, and white
    // space at the very end never matches.
    static const icu::UnicodeString pattern =
        icu::UnicodeString::fromUTF8("([.!?])\\s+(?=\\S)|([\u3002\uFF01\uFF1F])(?=\\S)");
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The matcher refers to the input instead of copying it, so the input must outlive it.
    icu::RegexMatcher matcher(pattern, input, 0, status);
    if (U_FAILURE(status)) return std::string(text);

    icu::UnicodeString output;
    int32_t copied = 0;
    // For "Hi. Yo" the match runs from 2 to 4: "Hi", the mark and a line feed are appended, copied
    // becomes 4, and the tail "Yo" follows after the loop.
    while (matcher.find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher.start(status);
        const int32_t end = matcher.end(status);
        // Whichever alternative matched, its mark starts the match and is one UTF-16 unit long.
        output.append(input, copied, start - copied);
        output.append(input.charAt(start));
        output.append(char16_t(u'\n'));
        copied = end;
    }
    // A failure in the middle of matching discards the partial output and gives back the original
    // text.
    if (U_FAILURE(status)) return std::string(text);
    output.append(input, copied, input.length() - copied);
    std::string result;
    output.toUTF8String(result);
    return result;
}

std::optional<std::string> Brand::LocalizedText::appLanguage(const std::set<std::string>& translations,
                                                             const std::vector<std::string>& userLanguages) {
    // The interface is written in German; without translations it is German whatever the user prefers.
    if (translations.empty()) return "de";
    std::set<std::string> spoken = translations;
    spoken.insert("de");
    for (const std::string& preferred : userLanguages) {
        const std::optional<std::string> tag = languageTag(preferred);
        if (!tag) continue;
        // The full tag goes before its base language: "pt_BR.UTF-8" is tried as "pt-BR", then as
        // "pt". If neither is spoken, the next preference gets its turn.
        if (spoken.count(*tag)) return *tag;
        if (spoken.count(baseLanguage(*tag))) return baseLanguage(*tag);
    }
    return "de";
}

std::vector<std::string> Brand::LocalizedText::userLanguages() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // A colon at position 0 marks an empty entry, which is skipped: "de::en" gives "de"
            // and "en".
            if (colon != 0) languages.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Only the first of these variables that is set and not empty counts, since each overrides the
    // ones after it. Its value comes after the LANGUAGE entries and is still raw; appLanguage
    // strips the encoding.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            languages.emplace_back(value);
            break;
        }
    }
    return languages;
}

Brand Brand::load(std::string_view bytes) {
    const nlohmann::json json = nlohmann::json::parse(bytes);
    Brand brand;
    brand.name = json.at("name").get<std::string>();
    brand.tagline = decodeTagline(json.at("tagline"));
    return brand;
}

Brand Brand::read(const std::filesystem::path& resources) {
    const std::filesystem::path file = resources / resourceFolder / fileName;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        // The error number is saved first, because building the message could overwrite it.
        const std::error_code code(errno, std::generic_category());
        throw Error("Die Markenbeschreibung „" + file.string() + "“ konnte nicht gelesen werden. " +
                    readableErrorText(code));
    }
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        throw Error("Die Markenbeschreibung „" + file.string() + "“ konnte nicht gelesen werden.");
    return load(bytes);
}

std::filesystem::path Brand::logoPath(const std::filesystem::path& resources) {
    return resources / resourceFolder / logoFileName;
}

// For the executable /opt/k/bin/app the second candidate is /opt/k/bin/../share/Kestrane, returned
// as /opt/k/share/Kestrane. The path is shortened as text only, without resolving links.
std::optional<std::filesystem::path> Brand::findResources(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / "resources", folder / ".." / "share" / "Kestrane"}) {
        // With an error code to fill, a candidate that cannot be examined counts as no match
        // instead of throwing, and the search goes on.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate / resourceFolder / fileName, error))
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

} // namespace kestrane

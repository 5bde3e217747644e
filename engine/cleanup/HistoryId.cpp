#include "engine/cleanup/HistoryId.h"

#include "engine/cleanup/CleanupResult.h"
#include "engine/cleanup/HistoryCodingError.h"

#include <nlohmann/json.hpp>

namespace kestrane {

std::string HistoryId::make() {
    return CleanupResult::makeId();
}

std::optional<std::string> HistoryId::canonical(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return out;
}

std::string HistoryId::decode(const nlohmann::json& value, std::string_view key) {
    if (value.is_string())
        if (auto id = canonical(value.get_ref<const std::string&>())) return *id;
    throw HistoryCodingError(HistoryCodingError::Kind::decoding, std::string(key) + ": keine UUID");
}

} // namespace kestrane

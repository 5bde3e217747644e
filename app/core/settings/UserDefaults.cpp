#include "app/core/settings/UserDefaults.h"

#include "engine/foundation/UserHome.h"
#include "platform/ExclusiveRename.h"
#include "platform/PrivateFolder.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace kestrane {
namespace {

// Kinds JSON has no form of of its own are single-key objects with these tags.
constexpr const char* dateTag = "$date";
constexpr const char* dataTag = "$data";
constexpr const char* dictionaryTag = "$dict";
constexpr const char* realTag = "$real"; // reals JSON cannot write: NaN and the infinities

// 2001-01-01T00:00:00Z, the reference date of stored dates.
constexpr PreferenceValue::Date referenceDate{std::chrono::seconds(978307200)};
// Stored dates are seconds from the reference date. This many either way (some 285,000 years)
// fits a Date with room to spare; a number beyond it is no date this build can hold.
constexpr double furthestStoredSeconds = 9.0e12;
constexpr std::chrono::microseconds furthestFromReference{9'000'000'000'000'000'000};

std::string hex(const PreferenceValue::Data& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<PreferenceValue::Data> bytesOfHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    PreferenceValue::Data bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<PreferenceValue> decodeTagged(const nlohmann::json& stored) {
    if (stored.size() != 1) return std::nullopt;
    const auto only = stored.begin();
    const std::string& tag = only.key();
    const nlohmann::json& inner = only.value();
    if (tag == dateTag) {
        if (!inner.is_number()) return std::nullopt;
        const double seconds = inner.get<double>();
        if (!std::isfinite(seconds) || std::fabs(seconds) > furthestStoredSeconds) return std::nullopt;
        // Rounded, not cut: the seconds were written as microseconds divided by a million, which
        // may land a hair below the whole microsecond.
        const std::chrono::microseconds since{std::llround(seconds * 1e6)};
        return PreferenceValue(referenceDate + since);
    }
    if (tag == dataTag) {
        if (!inner.is_string()) return std::nullopt;
        auto bytes = bytesOfHex(inner.get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        return PreferenceValue(std::move(*bytes));
    }
    if (tag == dictionaryTag) {
        if (!inner.is_object()) return std::nullopt;
        PreferenceValue::Dictionary dictionary;
        for (const auto& [key, element] : inner.items()) {
            auto value = UserDefaults::decode(element);
            if (!value) return std::nullopt;
            dictionary.emplace(key, std::move(*value));
        }
        return PreferenceValue(std::move(dictionary));
    }
    if (tag == realTag) {
        if (!inner.is_string()) return std::nullopt;
        const auto& name = inner.get_ref<const std::string&>();
        if (name == "nan") return PreferenceValue(std::numeric_limits<double>::quiet_NaN());
        if (name == "inf") return PreferenceValue(std::numeric_limits<double>::infinity());
        if (name == "-inf") return PreferenceValue(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

std::filesystem::path UserDefaults::standardFile() {
    return UserHome::configHome() / "Kestrane" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(standardFile());
    return defaults;
}

nlohmann::json UserDefaults::encode(const PreferenceValue& value) {
    using Kind = PreferenceValue::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        return *value.boolean();
    case Kind::integer:
        return *value.integer();
    case Kind::real: {
        const double real = *value.real();
        if (std::isnan(real)) return {{realTag, "nan"}};
        if (std::isinf(real)) return {{realTag, real > 0 ? "inf" : "-inf"}};
        return real;
    }
    case Kind::text:
        return *value.text();
    case Kind::date: {
        // A date further out than a stored one may be is written as the furthest that reads back.
        const auto date = std::clamp(*value.date(), referenceDate - furthestFromReference,
                                     referenceDate + furthestFromReference);
        return {{dateTag, std::chrono::duration<double>(date - referenceDate).count()}};
    }
    case Kind::data:
        return {{dataTag, hex(*value.data())}};
    case Kind::array: {
        auto array = nlohmann::json::array();
        for (const auto& element : *value.array())
            array.push_back(encode(element));
        return array;
    }
    case Kind::dictionary: {
        auto object = nlohmann::json::object();
        for (const auto& [key, element] : *value.dictionary())
            object[key] = encode(element);
        return {{dictionaryTag, std::move(object)}};
    }
    }
    return nullptr;
}

std::optional<PreferenceValue> UserDefaults::decode(const nlohmann::json& stored) {
    switch (stored.type()) {
    case nlohmann::json::value_t::boolean:
        return PreferenceValue(stored.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return PreferenceValue(stored.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        // Above the signed range the value is not one this build can hold.
        const auto value = stored.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return PreferenceValue(static_cast<std::int64_t>(value));
    }
    case nlohmann::json::value_t::number_float:
        return PreferenceValue(stored.get<double>());
    case nlohmann::json::value_t::string:
        return PreferenceValue(stored.get<std::string>());
    case nlohmann::json::value_t::array: {
        PreferenceValue::Array array;
        array.reserve(stored.size());
        for (const auto& element : stored) {
            auto value = decode(element);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PreferenceValue(std::move(array));
    }
    case nlohmann::json::value_t::object:
        return decodeTagged(stored);
    default:
        return std::nullopt;
    }
}

void UserDefaults::load() {
    // Read only in the user's own settings folder, never through a link at the file's name.
    const PrivateFolder folder = PrivateFolder::hold(file_.parent_path(), false);
    if (!folder.held()) {
        if (folder.missing()) return;
        refusal_ = folder.message();
        // Whatever lies there was never read: kept aside, not replaced, should a write get through.
        moveAsideBeforeWrite_ = true;
        return;
    }
    std::string text;
    try {
        SuiteFile::Stamp ignored;
        text = SuiteFile::readAll(folder.fd(), file_.filename().string(), 0, ignored);
    } catch (const SuiteFile::IoError& error) {
        // A missing file is a fresh store; one that exists but cannot be read is kept aside.
        moveAsideBeforeWrite_ = error.errorNumber() != ENOENT;
        return;
    }
    nlohmann::json document;
    try {
        document = JsonText::parse(text);
    } catch (const JsonText::DecodeError&) {
        moveAsideBeforeWrite_ = true;
        return;
    }
    if (!document.is_object()) {
        moveAsideBeforeWrite_ = true;
        return;
    }
    for (auto& [key, stored] : document.items()) {
        if (auto value = decode(stored))
            values_.insert_or_assign(key, std::move(*value));
        else
            unreadable_.insert_or_assign(key, stored);
    }
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end() || found->second.text() == nullptr) return std::nullopt;
    return *found->second.text();
}

std::optional<PreferenceValue> UserDefaults::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void UserDefaults::set(std::optional<PreferenceValue> value, std::string_view key) {
    const std::lock_guard lock(mutex_);
    // A new value replaces whatever stood under the key, readable or not.
    if (const auto unread = unreadable_.find(key); unread != unreadable_.end()) unreadable_.erase(unread);
    if (value)
        values_.insert_or_assign(std::string(key), std::move(*value));
    else if (const auto found = values_.find(key); found != values_.end())
        values_.erase(found);
    writeLocked();
}

void UserDefaults::removeObject(std::string_view key) {
    set(std::nullopt, key);
}

std::optional<std::string> UserDefaults::refusal() const {
    const std::lock_guard lock(mutex_);
    return refusal_;
}

bool UserDefaults::lastWriteSucceeded() const {
    const std::lock_guard lock(mutex_);
    return lastWriteSucceeded_;
}

void UserDefaults::writeLocked() {
    auto document = nlohmann::json::object();
    for (const auto& [key, stored] : unreadable_)
        document[key] = stored;
    for (const auto& [key, value] : values_)
        document[key] = encode(value);
    try {
        // The settings folder only this user may enter, also when an earlier version made it open;
        // one of another account, or one others may change, is not written.
        const PrivateFolder folder = PrivateFolder::hold(file_.parent_path(), true);
        if (!folder.held()) {
            refusal_ = folder.message();
            lastWriteSucceeded_ = false;
            return;
        }
        refusal_.reset();
        const std::string name = file_.filename().string();
        if (moveAsideBeforeWrite_) {
            // Never over an earlier file set aside: the next free "<name>.unreadable[-n]".
            int error = EEXIST;
            for (int n = 1; error == EEXIST; ++n) {
                const std::string aside =
                    name + (n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n));
                error = renameExclusivelyAt(folder.fd(), name, folder.fd(), aside);
            }
            if (error != 0 && error != ENOENT) {
                lastWriteSucceeded_ = false;
                return; // never replace a file that could not be kept
            }
            moveAsideBeforeWrite_ = false;
        }
        SuiteFile::writeAtomically(folder.fd(), name, JsonText::encode(document));
        lastWriteSucceeded_ = true;
    } catch (const std::exception&) {
        // The store reports nothing to its callers; the next change tries again.
        lastWriteSucceeded_ = false;
    }
}

} // namespace kestrane

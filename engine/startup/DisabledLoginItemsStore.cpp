/*
 * Reads and writes a JSON list of login items in one file, and keeps a file it cannot understand.
 * load() gives the items, or throws a Problem when the file is unreadable or its format is newer.
 * save() runs load() first, so such a file stops the write instead of being replaced. setAside()
 * also starts with load(), and on a problem that allows it renames the file, after which load()
 * finds no list and returns an empty one.
 */
#include "engine/startup/DisabledLoginItemsStore.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/ReadableError.h"
#include "platform/ExclusiveRename.h"
#include "platform/PrivateFolder.h"
#include "shared/suitefiles/SuiteFile.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view unknownFormat = "kein bekanntes Format";
// The list holds a handful of entries; a file past this is not one.
constexpr std::size_t largestList = 4 * 1024 * 1024;

std::string errnoText(int number) {
    return readableErrorText(std::error_code(number, std::generic_category()));
}

// An item without a path leaves the key out instead of writing null, because decode() takes a
// missing key as no path and would throw on null.
json encode(const LoginItem& item) {
    json object = json::object();
    if (item.path) object["path"] = *item.path;
    object["name"] = item.name;
    object["hidden"] = item.hidden;
    return object;
}

LoginItem decode(const json& object) {
    LoginItem item;
    if (object.contains("path")) item.path = object.at("path").get<std::string>();
    item.name = object.at("name").get<std::string>();
    item.hidden = object.at("hidden").get<bool>();
    return item;
}

// "yyyy-MM-dd-HHmmss" in the local time zone.
std::string localStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
    return text;
}

} // namespace

DisabledLoginItemsStore::Problem DisabledLoginItemsStore::Problem::unreadable(std::string reason) {
    // Built first, since the reason is moved away in the return.
    const std::string message = "Die Liste der ausgeschalteten Anmeldeobjekte ist nicht lesbar (" + reason +
                                "). Kestrane ändert sie nicht.";
    return Problem(Kind::unreadable, std::move(reason), 0, message);
}

DisabledLoginItemsStore::Problem DisabledLoginItemsStore::Problem::newer(long long version) {
    return Problem(Kind::newer, {}, version,
                   "Die Liste der ausgeschalteten Anmeldeobjekte stammt von einer neueren Version von "
                   "Kestrane (Format " +
                       std::to_string(version) + "). Diese Version ändert sie nicht.");
}

std::vector<LoginItem> DisabledLoginItemsStore::load() const {
    // lstat looks at the link itself, so a dangling link is not taken for a missing list, which
    // would count as empty.
    struct stat info {};
    if (::lstat(file_.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        throw Problem::unreadable(errnoText(errno));
    }
    // A link in the list's place is not followed; a FIFO or device is not read.
    const BoundedFile::Contents contents = BoundedFile::read(file_, false, largestList);
    if (!contents.bytes) throw Problem::unreadable(contents.failure);
    const json document = json::parse(*contents.bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("version") ||
        !document.at("version").is_number_integer())
        throw Problem::unreadable(std::string(unknownFormat));
    const json& version = document.at("version");
    // A version above LLONG_MAX is held at LLONG_MAX: 9223372036854775808 would otherwise turn
    // negative and pass the check below as an old format.
    const long long number = version.is_number_unsigned() && version.get<unsigned long long>() >
                                                                 static_cast<unsigned long long>(LLONG_MAX)
                                 ? LLONG_MAX
                                 : version.get<long long>();
    // Checked before the items, whose layout a newer format may have changed.
    if (number > formatVersion) throw Problem::newer(number);
    try {
        const json& list = document.at("items");
        if (!list.is_array()) throw Problem::unreadable(std::string(unknownFormat));
        std::vector<LoginItem> items;
        // One item that does not decode fails the whole list; a shortened list would lose that
        // item at the next save.
        for (const json& item : list)
            items.push_back(decode(item));
        return items;
    } catch (const json::exception& error) {
        throw Problem::unreadable(error.what());
    }
}

void DisabledLoginItemsStore::save(const std::vector<LoginItem>& items) const {
    // Called for its exceptions alone; the items it returns are dropped.
    load();
    // The suite's own folder, which only its user may enter.
    if (const PrivateFolder held = PrivateFolder::hold(file_.parent_path(), true); !held.held())
        throw Error(held.message());
    json list = json::array();
    for (const LoginItem& item : items)
        list.push_back(encode(item));
    const json document = {{"version", formatVersion}, {"items", std::move(list)}};
    // dump() throws on text that is not valid UTF-8, and does so before the write begins.
    SuiteFile::writeAtomically(file_, document.dump(2) + "\n");
}

std::optional<fs::path> DisabledLoginItemsStore::setAside(std::chrono::system_clock::time_point now) const {
    try {
        load();
        return std::nullopt;
    } catch (const Problem& problem) {
        if (!problem.canBeSetAside()) throw;
    }
    // For a list named list.json the first name tried is list.unreadable-STAMP.json, and later
    // ones put -1 up to -99 before the .json.
    const std::string base = file_.stem().string() + ".unreadable-" + localStamp(now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path target =
            file_.parent_path() /
            (attempt == 0 ? base + ".json" : base + "-" + std::to_string(attempt) + ".json");
        const int failure = renameExclusively(file_, target);
        if (failure == 0) return target;
        // A taken name leads to the next attempt; a different failure ends the search at once.
        if (failure != EEXIST) throw Problem::unreadable(errnoText(failure));
    }
    throw Problem::unreadable(errnoText(EEXIST));
}

} // namespace kestrane

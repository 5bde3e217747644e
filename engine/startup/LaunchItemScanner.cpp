#include "engine/startup/LaunchItemScanner.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListBytes.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

const std::string unreadablePrefix = "Nicht lesbar: ";
const std::string notAPropertyList = "Nicht lesbar: keine gültige Property-List";
const std::string withoutLabel = "Ohne Label; launchd lädt diese Datei nicht";

using Plist = std::unique_ptr<void, void (*)(plist_t)>;

std::optional<std::string> textOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (!text) return std::nullopt;
    std::string value(text);
    std::free(text);
    return value;
}

// "Program", else the first element of "ProgramArguments" when that is a non-empty list of texts.
std::optional<std::string> programOf(plist_t root) {
    if (auto program = textOf(plist_dict_get_item(root, "Program"))) return program;
    const plist_t arguments = plist_dict_get_item(root, "ProgramArguments");
    if (!arguments || plist_get_node_type(arguments) != PLIST_ARRAY) return std::nullopt;
    const uint32_t count = plist_array_get_size(arguments);
    if (count == 0) return std::nullopt;
    for (uint32_t index = 0; index < count; ++index)
        if (plist_get_node_type(plist_array_get_item(arguments, index)) != PLIST_STRING) return std::nullopt;
    return textOf(plist_array_get_item(arguments, 0));
}

std::optional<std::vector<std::string>> sessionTypesOf(plist_t root) {
    const plist_t limit = plist_dict_get_item(root, "LimitLoadToSessionType");
    if (!limit) return std::nullopt;
    if (auto one = textOf(limit)) return std::vector<std::string>{*one};
    if (plist_get_node_type(limit) == PLIST_ARRAY) {
        std::vector<std::string> types;
        const uint32_t count = plist_array_get_size(limit);
        for (uint32_t index = 0; index < count; ++index) {
            auto type = textOf(plist_array_get_item(limit, index));
            if (!type) return std::vector<std::string>{"?"};
            types.push_back(std::move(*type));
        }
        return types;
    }
    return std::vector<std::string>{"?"};
}

// A missing local program. Only "no such file" and "not a folder" say missing: a permission
// error leaves it unknown, and a path that might wait on a network volume is never touched.
bool isMissingLocalProgram(const std::optional<std::string>& program) {
    if (!program || !program->starts_with("/")) return false;
    if (CanonicalPath::mayWaitOnNetwork(*program, {UserHome::url().string()})) return false;
    struct stat info {};
    if (::stat(program->c_str(), &info) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

} // namespace

std::vector<std::pair<fs::path, LaunchItem::Scope>> LaunchItemScanner::folders(const fs::path& home,
                                                                               const fs::path& systemRoot) {
    return {{home / "Library/LaunchAgents", LaunchItem::Scope::user},
            {systemRoot / "Library/LaunchAgents", LaunchItem::Scope::allUsersAgent},
            {systemRoot / "Library/LaunchDaemons", LaunchItem::Scope::daemon}};
}

std::vector<LaunchItem> LaunchItemScanner::scan(const fs::path& home, const fs::path& systemRoot) {
    std::vector<LaunchItem> items;
    for (const auto& [folder, scope] : folders(home, systemRoot)) {
        std::vector<std::string> names;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            if (fs::path(name).extension() == ".plist") names.push_back(std::move(name));
        }
        if (error) continue; // a folder that cannot be listed contributes nothing
        std::stable_sort(names.begin(), names.end(), UnicodeText::canonicallyBefore);
        for (const std::string& name : names)
            items.push_back(item(folder / name, scope));
    }
    return items;
}

LaunchItem LaunchItemScanner::item(const fs::path& url, LaunchItem::Scope scope) {
    LaunchItem item;
    item.url = url;
    item.scope = scope;
    item.label = url.stem().string();
    item.fileID = FileID::of(url);

    const BoundedFile::Contents contents = BoundedFile::read(url, true, PropertyListFile::largestJobFile);
    if (!contents.bytes) {
        item.readError = unreadablePrefix + contents.failure;
        return item;
    }
    const std::string& bytes = *contents.bytes;
    const Plist root(PropertyListBytes::parse(bytes), plist_free);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        item.readError = notAPropertyList;
        return item;
    }
    const auto label = textOf(plist_dict_get_item(root.get(), "Label"));
    if (!label || label->empty()) {
        item.readError = withoutLabel;
        return item;
    }
    item.label = *label;
    item.program = programOf(root.get());
    item.isBroken = isMissingLocalProgram(item.program);
    item.sessionTypes = sessionTypesOf(root.get());
    return item;
}

} // namespace kestrane

/*
 * Lists the three launchd folders and turns each property list into a LaunchItem, folder by
 * folder. item() first fills in what needs no parsing, then reads the file, parses it and looks
 * for a label; the first step that fails sets readError and returns, leaving the later fields at
 * their defaults. Program, broken state and session types are therefore known only for files with
 * a usable label.
 */
#include "engine/startup/LaunchItemScanner.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

const std::string unreadablePrefix = "Nicht lesbar: ";
const std::string notAPropertyList = "Nicht lesbar: keine gültige Property-List";
const std::string withoutLabel = "Ohne Label; launchd lädt diese Datei nicht";

using Value = PropertyListFile::Value;

// Merges a missing key and a value that is not text into one absent result, so a numeric Label
// counts as no label.
std::optional<std::string> textOf(const std::optional<Value>& node) {
    return node ? node->string() : std::nullopt;
}

// "Program", else the first element of "ProgramArguments" when that is a non-empty list of texts.
std::optional<std::string> programOf(const Value& root) {
    // A "Program" that is not text does not end the search; the arguments are tried next.
    if (auto program = textOf(root["Program"])) return program;
    const auto arguments = root["ProgramArguments"];
    if (!arguments || !arguments->isArray()) return std::nullopt;
    const std::vector<Value> elements = arguments->elements();
    if (elements.empty()) return std::nullopt;
    // One element that is not text voids the whole list, although only the first is used:
    // "/bin/sh" followed by a number gives no program.
    for (const Value& element : elements)
        if (!element.string()) return std::nullopt;
    return elements.front().string();
}

// An absent key means no limit. A limit that cannot be understood becomes "?", which matches
// neither "Aqua" nor "System", so sessionProblem reports the item instead of treating it as
// unlimited.
std::optional<std::vector<std::string>> sessionTypesOf(const Value& root) {
    const auto limit = root["LimitLoadToSessionType"];
    if (!limit) return std::nullopt;
    if (auto one = limit->string()) return std::vector<std::string>{*one};
    if (limit->isArray()) {
        std::vector<std::string> types;
        for (const Value& element : limit->elements()) {
            auto type = element.string();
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
    // A relative name such as "node" says nothing about where the program lies, so it is not
    // called missing.
    if (!program || !program->starts_with("/")) return false;
    // Must come before stat, which could itself block on such a path.
    if (CanonicalPath::mayWaitOnNetwork(*program, {UserHome::url().string()})) return false;
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as missing.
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
        if (!FolderListing::names(folder, names))
            continue; // a folder that cannot be listed contributes nothing
        // The comparison is case-sensitive, so "a.PLIST" is left out; a file named just ".plist"
        // has no extension and is left out too.
        std::erase_if(names, [](const std::string& name) { return fs::path(name).extension() != ".plist"; });
        // Sorting inside the loop keeps each folder's items together, and names that compare equal
        // keep their listing order.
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
    // Stands in until a real label is found: "com.example.tool.plist" gives "com.example.tool".
    item.label = url.stem().string();
    // Taken before the contents. If the file is replaced in between, the item carries the old
    // identity and no longer matches the new file, rather than hiding the replacement.
    item.fileID = FileID::of(url);

    const BoundedFile::Contents contents = BoundedFile::read(url, true, PropertyListFile::largestJobFile);
    if (!contents.bytes) {
        item.readError = unreadablePrefix + contents.failure;
        return item;
    }
    // The same reader as every other launch-job reader, old-style text included.
    const auto document = PropertyListFile::parse(*contents.bytes);
    // A well-formed list whose root is an array, for example, is no job either and gets the same
    // text.
    if (!document || !document->root().isDictionary()) {
        item.readError = notAPropertyList;
        return item;
    }
    const Value root = document->root();
    const auto label = textOf(root["Label"]);
    if (!label || label->empty()) {
        item.readError = withoutLabel;
        return item;
    }
    item.label = *label;
    // A label without any program is not a read error; program stays absent and isBroken false.
    item.program = programOf(root);
    item.isBroken = isMissingLocalProgram(item.program);
    item.sessionTypes = sessionTypesOf(root);
    return item;
}

} // namespace kestrane

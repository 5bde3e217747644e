/*
 * Loads the type database from a list of folders into hash maps and answers lookups from them.
 * load() goes through the folders in order, and that order settles ties: globs of equal weight and
 * repeated aliases keep the first entry, while parent types are gathered from all folders.
 * typeOfExtension() weighs the exact-case table against the lower-cased one, and ancestors()
 * follows parents through canonical(), so aliases in the parent lists lead to the real type.
 */
#include "platform/MimeTypes.h"

#include "platform/TextSplit.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

namespace kestrane {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, so the result does not depend on the locale and the bytes of
    // other UTF-8 characters pass through.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

template <class Visit> void eachLine(const std::filesystem::path& file, Visit&& visit) {
    // A missing file fails the first getline(), so it simply adds nothing.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') visit(std::string_view(line));
}

} // namespace

const MimeTypes& MimeTypes::system() {
    static const MimeTypes database = [] {
        std::vector<std::filesystem::path> folders;
        if (const auto home = UserFolders::dataHome()) folders.push_back(*home);
        for (const auto& folder : UserFolders::dataFolders())
            folders.push_back(folder);
        return load(folders);
    }();
    return database;
}

MimeTypes MimeTypes::load(const std::vector<std::filesystem::path>& dataFolders) {
    MimeTypes types;
    for (const auto& folder : dataFolders) {
        // weight:type:glob[:flags]
        eachLine(folder / "mime/globs2", [&](std::string_view line) {
            const auto parts = TextSplit::pieces(line, ':');
            if (parts.size() < 3) return;
            const auto glob = parts[2];
            if (!glob.starts_with("*.") || glob.size() < 3) return;
            const auto extension = glob.substr(2);
            // Only plain extensions are kept: "*.png" gives "png", but "*.tar.gz" leaves "tar.gz",
            // whose dot drops it.
            if (extension.find_first_of("*?[.") != std::string_view::npos) return;
            int weight = 0;
            if (std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), weight).ec != std::errc())
                return;
            const bool caseSensitive = parts.size() > 3 && parts[3].find("cs") != std::string_view::npos;
            auto& table = caseSensitive ? types.sensitive_ : types.folded_;
            const std::string key = caseSensitive ? std::string(extension) : lowered(extension);
            const auto found = table.find(key);
            // Strictly lower, so an equal weight keeps the earlier glob: after 50, another 50
            // changes nothing and 80 replaces it.
            if (found == table.end() || found->second.weight < weight)
                table[key] = Glob{weight, std::string(parts[1])};
        });
        eachLine(folder / "mime/aliases", [&](std::string_view line) {
            const auto parts = TextSplit::pieces(line, ' ');
            if (parts.size() == 2) types.aliases_.emplace(parts[0], parts[1]);
        });
        eachLine(folder / "mime/subclasses", [&](std::string_view line) {
            const auto parts = TextSplit::pieces(line, ' ');
            if (parts.size() != 2) return;
            auto& parents = types.parents_[std::string(parts[0])];
            if (std::find(parents.begin(), parents.end(), parts[1]) == parents.end())
                parents.emplace_back(parts[1]);
        });
    }
    return types;
}

std::optional<std::string> MimeTypes::typeOfExtension(std::string_view extension) const {
    if (extension.empty()) return std::nullopt;
    const auto exact = sensitive_.find(std::string(extension));
    const auto folded = folded_.find(lowered(extension));
    // At equal weight the exact-case glob wins; a heavier lower-cased one is given instead.
    if (exact != sensitive_.end() &&
        (folded == folded_.end() || exact->second.weight >= folded->second.weight))
        return exact->second.type;
    if (folded != folded_.end()) return folded->second.type;
    return std::nullopt;
}

std::string MimeTypes::canonical(std::string_view type) const {
    const auto found = aliases_.find(std::string(type));
    return found == aliases_.end() ? std::string(type) : found->second;
}

std::vector<std::string> MimeTypes::ancestors(std::string_view type) const {
    std::vector<std::string> out;
    std::set<std::string> seen{std::string(type)};
    std::vector<std::string> queue{canonical(type)};
    // Breadth-first: the queue grows while it is walked, so nearer types come first. If A has
    // parents B and C, and B has D, the result is B, C, D.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto found = parents_.find(queue[i]);
        if (found == parents_.end()) continue;
        for (const auto& parent : found->second) {
            const std::string resolved = canonical(parent);
            // A type reached twice is added once, which also ends the walk when the subclasses
            // form a loop.
            if (!seen.insert(resolved).second) continue;
            out.push_back(resolved);
            queue.push_back(resolved);
        }
    }
    return out;
}

} // namespace kestrane

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrane {

// The shared-mime-info database (globs2, aliases and subclasses in the XDG data folders): the
// desktop's counterpart of the Mac's type database, asked here by file name extension only.
class MimeTypes {
public:
    // The database of $XDG_DATA_HOME and $XDG_DATA_DIRS, read once on first use.
    static const MimeTypes& system();
    // The database of the given data folders, the most important first (each holding "mime/").
    static MimeTypes load(const std::vector<std::filesystem::path>& dataFolders);

    // The type of the glob "*.<extension>" with the highest weight (the first listed among equal
    // weights; case-sensitive globs only for their exact case); absent when none names it.
    std::optional<std::string> typeOfExtension(std::string_view extension) const;
    // The type an alias stands for; the type itself when it is no alias.
    std::string canonical(std::string_view type) const;
    // Every type the given one is a subclass of, nearest first, each once.
    std::vector<std::string> ancestors(std::string_view type) const;

private:
    struct Glob {
        int weight = 0;
        std::string type;
    };
    std::unordered_map<std::string, Glob> folded_;    // lower-cased extension
    std::unordered_map<std::string, Glob> sensitive_; // extension in its exact case
    std::unordered_map<std::string, std::string> aliases_;
    std::unordered_map<std::string, std::vector<std::string>> parents_;
};

} // namespace kestrane

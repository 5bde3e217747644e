#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrane {

// The gate every removal on the user's side passes: the home folder, the app folders, a few
// per-user folders outside the home and the AI tool's per-user temporary folder. Everything else
// is refused, and so is anything a check cannot be made for. Never changes the file system.
// An immutable value; every member may be called from any thread.
class SafetyPolicy {
public:
    // Canonicalises everything. Without app folders, "/Applications" and the home's
    // "Applications" are used.
    SafetyPolicy(const std::filesystem::path& home,
                 std::optional<std::vector<std::filesystem::path>> appFolders,
                 std::optional<std::filesystem::path> claudeTempRoot,
                 std::vector<std::filesystem::path> userFolders);

    // What judgements made back to back learn about the folders their items lie in: each folder's
    // canonical form, which folders are links and whether the home is usable. The items of a long
    // list that share a few folders then cost about one look each. The answers keep the file
    // system as it was when a folder was first looked at, so a memo serves one pass over a list
    // and belongs to one thread.
    class Folders {
    public:
        // CanonicalPath::of the folder, worked out once.
        const std::string& canonical(const std::string& folder);
        // Whether the folder's last component is a symbolic link, looked at once.
        bool isLink(const std::string& folder);

    private:
        friend class SafetyPolicy;

        std::unordered_map<std::string, std::string> canonical_;
        std::unordered_map<std::string, bool> links_;
        std::unordered_map<std::string, bool> usableHomes_;
    };

    // A copy that also lets go of those given items that are experimental top-level home entries.
    SafetyPolicy allowing(const std::vector<std::filesystem::path>& experimental) const;

    // The way a removal reaches an item without following any link: the policy's folder the item
    // lies below (the home, a user folder, the AI tool's temporary folder, an app folder; the system
    // root when none) and the names below it. The home is opened by its own path; every other folder
    // from its parent, its own name one of the names, so a link at that name is never followed.
    // `judged` is that folder's own form joined with the names, the path canRemoveWalked judges.
    struct HeldWay {
        std::filesystem::path root;
        std::vector<std::string> names;
        std::filesystem::path judged;
    };
    // Nothing for a path that is relative, no UTF-8, or names no entry below a folder.
    std::optional<HeldWay> heldWayOf(const std::filesystem::path& item) const;

    bool canRemove(const std::filesystem::path& item) const;
    // The judgement of a path of names walked from a held folder with no link followed on the way:
    // the path is taken as canonical (nothing is resolved), and `isLink` tells what the walk found
    // at its end.
    bool canRemoveWalked(const std::filesystem::path& walked, bool isLink, Folders& folders) const;
    // The same judgement, with what is known about the item's folders taken from the memo.
    bool canRemove(const std::filesystem::path& item, Folders& folders) const;
    // An app bundle in one of the app folders that may be removed.
    bool isRemovableApplication(const std::filesystem::path& item) const;

    // A real folder (not a link) owned by the real user of this process.
    static bool isTrustedTempRoot(const std::filesystem::path& folder);
    // Components below the AI tool's folder that name one of its run folders ("-<project>/<UUID>").
    static bool isClaudeSessionFolder(const std::vector<std::string>& components);
    // The components of `path` strictly below `root`, or nothing.
    static std::optional<std::vector<std::string>> relativeComponents(const std::vector<std::string>& path,
                                                                      const std::vector<std::string>& root);
    // Whether a name directly inside a Library folder belongs to the system.
    static bool isStandardLibraryEntry(std::string_view name);

    const std::filesystem::path& home() const { return home_; }
    const std::set<std::string>& chosenHomeEntries() const { return chosenHomeEntries_; }
    const std::vector<std::filesystem::path>& appFolders() const { return appFolders_; }
    const std::optional<std::filesystem::path>& claudeTempRoot() const { return claudeTempRoot_; }
    const std::vector<std::filesystem::path>& userFolders() const { return userFolders_; }

    // Home-relative subtrees that never go, nor anything inside them.
    static const std::vector<std::string>& protectedHomeSubtrees();
    // Home-relative folders that never go themselves (their entries are judged as usual).
    static const std::vector<std::string>& protectedHomeFolders();
    static const std::set<std::string>& photoLibraryExtensions();
    static const std::set<std::string>& protectedPackageExtensions();
    static const std::set<std::string>& bundleExtensions();
    static const std::set<std::string>& systemAppBundleIDs();
    static const std::set<std::string>& standardLibraryFolders();
    static const std::set<std::string>& removableHomeEntries();
    static const std::set<std::string>& experimentalHomeEntries();

private:
    bool homeIsUsable() const;
    // Refusals that hold whatever place the item is in.
    bool isVetoed(const std::filesystem::path& item, const std::string& target, bool itemIsLink, bool walked,
                  Folders& folders) const;
    bool judge(const std::filesystem::path& item, const std::string& target, const std::string& literal,
               bool itemIsLink, bool walked, Folders& folders) const;
    bool canRemoveEntry(const std::filesystem::path& userFolder, const std::string& literal,
                        const std::string& target) const;
    bool canRemoveInsideHome(const std::vector<std::string>& components) const;
    bool isRemovableApplicationAt(const std::string& target) const;

    std::filesystem::path home_;
    // The home as it was given (only made absolute and lexically normal): items found below a home
    // that is itself a link name it so.
    std::filesystem::path homeAsGiven_;
    std::set<std::string> chosenHomeEntries_;
    std::vector<std::filesystem::path> appFolders_;
    std::optional<std::filesystem::path> claudeTempRoot_;
    std::vector<std::filesystem::path> userFolders_;
};

} // namespace kestrane

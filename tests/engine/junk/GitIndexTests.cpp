/*
 * Checks two layers against repositories made by the real git tool: GitIndex, which turns the
 * bytes of an index file into paths, and GitTracking, which finds the repository around a folder
 * and says whether the index holds something there. The tests let git write an index, in part
 * alter its bytes, and then ask the parser directly or ask for a folder's state. An instance of
 * GitTracking keeps an index it has read, so tests that change a repository create a new instance
 * to see the change. Faulty data must end in no index or in the state "unreadable", not in a
 * partial answer.
 */
#include "engine/junk/GitIndex.h"
#include "engine/junk/GitTracking.h"
#include "tests/engine/junk/GitFixture.h"
#include "tests/fixtures/MacTree.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <openssl/evp.h>
#include <sstream>

namespace kestrane {

// GoogleTest finds this function by the namespace of its argument, so it must stay outside the
// unnamed namespace. Failed comparisons then show the state by name along with its repository.
void PrintTo(const GitTracking::State& state, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the names must stay in the order of the
    // enumerators.
    static const char* const names[] = {"tracked", "untracked", "outsideRepository", "unreadable"};
    *out << names[static_cast<int>(state.kind)];
    if (!state.repository.empty()) *out << "(" << state.repository.string() << ")";
}

namespace {

namespace fs = std::filesystem;
using State = GitTracking::State;
using testing::GitFixture;
using testing::MacTree;

// A file that cannot be opened gives an empty vector, as the stream then yields no characters.
std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. Without truncation a shorter index could keep the tail of the old
// one.
void write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the trailing digest anew, as a tool that doctors an index would.
void reseal(std::vector<std::uint8_t>& bytes, std::size_t hashLength) {
    // The digest covers everything before its own last 20 or 32 bytes and is written over the old
    // one in place. The data must be at least hashLength long, or this subtraction wraps around.
    const std::size_t length = bytes.size() - hashLength;
    unsigned int written = 0;
    EVP_Digest(bytes.data(), length, bytes.data() + length, &written,
               hashLength == 32 ? EVP_sha256() : EVP_sha1(), nullptr);
}

// The newline at the end of the text yields no extra empty line: "a\nb\n" gives two lines, which
// suits the output of git ls-files.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A home folder with one JavaScript project under git: manifest and sources staged, the
// dependencies on disk only.
class GitTrackingTest : public ::testing::Test {
protected:
    // The order of these members matters, since `home` and `git` are made from `tree`, and `repo`
    // from `home`. Git's own HOME is the root of the tree, two levels above the home folder under
    // test.
    MacTree tree;
    fs::path home = tree.folder("home/al");
    fs::path repo = home / "Code/app";
    GitFixture git{tree.root()};

    // Leaves an index with exactly two entries, package.json and src/index.js, both with names of
    // 12 bytes. Tests further down compute byte positions from this, so another committed file
    // here would break them.
    void SetUp() override {
        git.init(repo);
        tree.file("home/al/Code/app/package.json", "{}");
        tree.file("home/al/Code/app/src/index.js", "x");
        tree.file("home/al/Code/app/node_modules/left-pad/index.js", "y");
        git.commit(repo, {"package.json", "src"});
    }

    fs::path indexFile() const { return repo / ".git/index"; }
    // Reads the file anew on each call, so it shows what the last git command wrote. The default
    // of 20 is the length of a SHA-1 object name in bytes.
    std::optional<GitIndex> parsedIndex(std::size_t hashLength = 20) const {
        return GitIndex::parse(bytesOf(indexFile()), hashLength);
    }
};

TEST_F(GitTrackingTest, NodeModulesIsUntrackedUntilSomethingBelowItIsAdded) {
    // Each question goes to a new instance, because one that has already read the index would not
    // notice the later git add.
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::untracked(repo));
    EXPECT_EQ(GitTracking(home).state(repo / "src"), State::tracked(repo));

    git.run(repo, {"add", "-f", "node_modules/left-pad/index.js"});
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::tracked(repo));
}

TEST_F(GitTrackingTest, MatchesFoldersIgnoringCaseButNeverBySharedNamePrefix) {
    tree.file("home/al/Code/app/Build/out.o", "o");
    tree.file("home/al/Code/app/dist2/out.js", "o");
    tree.file("home/al/Code/app/dist-old/out.js", "o");
    git.commit(repo, {"Build/out.o", "dist2/out.js", "dist-old/out.js"});
    const auto index = parsedIndex();
    ASSERT_TRUE(index);

    // "dist" is the critical case. In byte order '-' comes before '/' and '2' after it, so
    // dist-old/out.js and dist2/out.js lie on either side of the place where "dist/" would be. A
    // search that compares bare prefixes would hit one of them.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"build", true},        {"BUILD", true},        {"Build/out.o", true},  {"dist", false},
        {"dist2", true},        {"src", true},          {"sr", false},          {"src/index.js", true},
        {"src/nothing", false}, {"package.json", true}, {"node_modules", false}};
    for (const auto& [folder, tracked] : cases)
        EXPECT_EQ(index->tracks(folder), tracked) << folder;
}

TEST_F(GitTrackingTest, SparseDirectoryEntriesTrackEverythingInside) {
    tree.file("home/al/Code/app/docs/guide/intro.md", "d");
    git.commit(repo, {"docs"});
    // Restricting the checkout to src lets git replace all entries below docs by the single entry
    // "docs/". The files in it are then no longer listed one by one, so a lookup among the paths
    // alone would miss them.
    git.run(repo, {"sparse-checkout", "set", "--cone", "--sparse-index", "src"});
    const auto index = parsedIndex();
    ASSERT_TRUE(index);
    // Fatal, because with an ordinary index the lines below would be answered from normal entries
    // and would say nothing about sparse ones.
    ASSERT_TRUE(index->sparseFolders.count("docs/")) << "git did not write a sparse index";

    EXPECT_TRUE(index->tracks("docs"));
    // This folder does not exist. It counts as tracked all the same because an ancestor is a
    // sparse entry, and the case of the name is ignored here too.
    EXPECT_TRUE(index->tracks("Docs/guide/deeper"));
    EXPECT_FALSE(index->tracks("doc"));
    EXPECT_EQ(GitTracking(home).state(repo / "docs/guide"), State::tracked(repo));
}

TEST_F(GitTrackingTest, AllIndexVersionsGiveTheSamePaths) {
    // Intent-to-add entries carry extended flags, which git writes as version 3.
    tree.file("home/al/Code/app/src/new.js", "n");
    git.run(repo, {"add", "-N", "src/new.js"});
    const auto version3 = parsedIndex();
    ASSERT_TRUE(version3);
    // The header begins with a signature of four bytes, followed by the version as a big-endian
    // number in bytes 4 to 7. For small versions byte 7 alone holds the value.
    ASSERT_EQ(bytesOf(indexFile())[7], 3);

    // Version 4 stores a name as the difference from the one before it. Equal path lists therefore
    // show that the names are put together again correctly.
    git.run(repo, {"update-index", "--index-version", "4"});
    const auto version4 = parsedIndex();
    ASSERT_EQ(bytesOf(indexFile())[7], 4);
    ASSERT_TRUE(version4);
    EXPECT_EQ(version4->paths, version3->paths);

    // The intent-to-add entry has to go first, because its extended flags cannot be stored in
    // version 2 and git would write version 3 again.
    git.run(repo, {"rm", "-q", "--cached", "src/new.js"});
    git.run(repo, {"update-index", "--index-version", "2"});
    const auto version2 = parsedIndex();
    ASSERT_EQ(bytesOf(indexFile())[7], 2);
    ASSERT_TRUE(version2);
    EXPECT_EQ(version2->paths, (std::vector<std::string>{"package.json", "src/index.js"}));
    EXPECT_EQ(version3->paths, (std::vector<std::string>{"package.json", "src/index.js", "src/new.js"}));
}

TEST_F(GitTrackingTest, ExtendedFlagsAreRefusedInVersionTwo) {
    tree.file("home/al/Code/app/src/new.js", "n");
    git.run(repo, {"add", "-N", "src/new.js"});
    auto bytes = bytesOf(indexFile());
    ASSERT_EQ(bytes[7], 3);
    bytes[7] = 2;
    EXPECT_FALSE(GitIndex::parse(bytes, 20));
}

TEST_F(GitTrackingTest, Sha256RepositoriesAreReadWithLongObjectNames) {
    const fs::path other = home / "Code/modern";
    git.init(other, true);
    tree.file("home/al/Code/modern/package.json", "{}");
    tree.file("home/al/Code/modern/lib/a.js", "a");
    git.commit(other, {"package.json", "lib"});

    // The length is given in bytes and comes from the repository's git folder: 32 for SHA-256 and
    // 20 for SHA-1.
    EXPECT_EQ(GitTracking::hashLength(other / ".git"), 32u);
    EXPECT_EQ(GitTracking::hashLength(repo / ".git"), 20u);
    const auto bytes = bytesOf(other / ".git/index");
    const auto right = GitIndex::parse(bytes, 32);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->paths, (std::vector<std::string>{"lib/a.js", "package.json"}));
    // With the wrong length the parser looks for flags and names 12 bytes too early. It may refuse
    // the data or arrive at other paths; both are accepted, as long as the right paths do not come
    // out.
    const auto wrong = GitIndex::parse(bytes, 20);
    EXPECT_TRUE(!wrong || wrong->paths != right->paths);

    EXPECT_EQ(GitTracking(home).state(other / "lib"), State::tracked(other));
    EXPECT_EQ(GitTracking(home).state(other / "node_modules"), State::untracked(other));
}

TEST_F(GitTrackingTest, WorktreesReadTheirOwnIndexAndTheCommonConfiguration) {
    const fs::path main = home / "Code/main";
    git.init(main, true);
    tree.file("home/al/Code/main/package.json", "{}");
    tree.file("home/al/Code/main/lib/a.js", "a");
    git.commit(main, {"package.json", "lib"});
    const fs::path worktree = home / "Code/feature";
    git.run(main, {"worktree", "add", "-q", worktree.string()});
    // In an added worktree .git is a file that points to the folder below the main repository's
    // .git/worktrees, so this test takes a different route to the index than the others.
    ASSERT_TRUE(fs::is_regular_file(worktree / ".git"));

    // Only the main repository's configuration says SHA-256; the worktree's folder names it.
    const fs::path worktreeGit = main / ".git/worktrees/feature";
    ASSERT_TRUE(fs::exists(worktreeGit / "commondir"));
    EXPECT_EQ(GitTracking::hashLength(worktreeGit), 32u);

    GitTracking tracking(home);
    // The state names the worktree as the repository, not the main folder whose configuration was
    // consulted.
    EXPECT_EQ(tracking.state(worktree / "lib"), State::tracked(worktree));
    EXPECT_EQ(tracking.state(worktree / "node_modules"), State::untracked(worktree));
}

// A project's git files are the user's: a sparse one claiming two TiB is not read whole.
TEST_F(GitTrackingTest, FilesClaimingTerabytesAreNotReadWhole) {
    // Growing a file this way keeps its first bytes and adds a hole, so hardly any disk space is
    // needed. The number is 2 times 2^40 bytes. An oversized configuration still gives an answer,
    // while an oversized index makes the repository unreadable.
    fs::resize_file(repo / ".git/config", std::uintmax_t{2} << 40);
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::untracked(repo)) << "read as SHA-1";
    fs::resize_file(indexFile(), std::uintmax_t{2} << 40);
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::unreadable());
}

TEST_F(GitTrackingTest, UnreadableOrBrokenRepositoriesAreUnknown) {
    // Git writes no index until something is staged. A missing index therefore means that nothing
    // is tracked, and must not be mistaken for a broken repository.
    const fs::path fresh = home / "Code/fresh";
    git.init(fresh);
    EXPECT_EQ(GitTracking(home).state(fresh / "node_modules"), State::untracked(fresh))
        << "nothing staged yet";

    // The pointer has the right form but leads nowhere. The answer has to be "unreadable" rather
    // than "untracked", since nothing is known about what the repository tracks.
    const fs::path dangling = tree.folder("home/al/Code/dangling");
    tree.file("home/al/Code/dangling/.git", "gitdir: ../nowhere/.git\n");
    EXPECT_EQ(GitTracking(home).state(dangling / "node_modules"), State::unreadable());

    const fs::path noPointer = tree.folder("home/al/Code/nopointer");
    tree.file("home/al/Code/nopointer/.git", "not a pointer\n");
    EXPECT_EQ(GitTracking(home).state(noPointer / "node_modules"), State::unreadable());

    // Git now moves entries into a separate shared file, and .git/index refers to it.
    git.run(repo, {"update-index", "--split-index"});
    EXPECT_FALSE(parsedIndex()) << "a split index holds only part of the entries";
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::unreadable());
}

TEST_F(GitTrackingTest, CorruptedIndexesAreUnreadableAndNeverReadOutOfBounds) {
    const auto good = bytesOf(indexFile());
    ASSERT_TRUE(GitIndex::parse(good, 20));
    // Every cut that ends inside the entries fails; no cut reads past the data (the sanitizer
    // watches the copies, which have exactly the cut length).
    const std::size_t entriesEnd = 12 + 2 * 80; // two SHA-1 entries of 62 bytes, 12-byte names, padded
    // Cuts from byte 172 on are parsed as well, but their result is left open; they serve to
    // exercise the reader near the end of its data.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        const auto parsed = GitIndex::parse(cut, 20);
        if (length < entriesEnd) {
            EXPECT_FALSE(parsed) << length;
        }
    }

    auto badVersion = good;
    badVersion[7] = 5;
    EXPECT_FALSE(GitIndex::parse(badVersion, 20));
    auto badSignature = good;
    badSignature[0] = 'X';
    EXPECT_FALSE(GitIndex::parse(badSignature, 20));
    auto moreEntries = good;
    // Bytes 8 to 11 hold the number of entries, so the header now announces 200 where two are
    // present.
    moreEntries[11] = 200;
    EXPECT_FALSE(GitIndex::parse(moreEntries, 20));

    // Forty bytes are the header and the first 28 bytes of the first entry, so the file breaks off
    // in the middle of an entry.
    write(indexFile(), {good.begin(), good.begin() + 40});
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::unreadable());
}

TEST_F(GitTrackingTest, NamesThatAreNotUtf8MakeTheIndexUnreadable) {
    // The bytes 0xFF and 0xFE do not occur in UTF-8. The name lies below src, yet the question
    // about node_modules goes unanswered too, because one such name spoils the whole index.
    tree.file("home/al/Code/app/src/\xff\xfe.js", "z");
    git.run(repo, {"add", "-f", "src"});
    EXPECT_FALSE(parsedIndex());
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules"), State::unreadable());
}

TEST_F(GitTrackingTest, VersionFourPrefixNumbersAreChecked) {
    git.run(repo, {"update-index", "--index-version", "4"});
    auto bytes = bytesOf(indexFile());
    ASSERT_TRUE(GitIndex::parse(bytes, 20));
    // The first entry's strip count sits right after its flags; nothing precedes the first name.
    const std::size_t firstStrip = 12 + 40 + 20 + 2;
    // A count of 3 asks to drop three characters from the previous name, but before the first
    // entry that name is empty.
    bytes[firstStrip] = 3;
    EXPECT_FALSE(GitIndex::parse(bytes, 20));
    // A byte with its top bit set announces that the number goes on, so with 0xFF up to the end of
    // the data the number has no last byte.
    std::fill(bytes.begin() + firstStrip, bytes.end(), 0xFF);
    EXPECT_FALSE(GitIndex::parse(bytes, 20));
}

TEST_F(GitTrackingTest, RepositoriesAreSoughtOnlyInsideTheHomeFolder) {
    // A repository in the folder that holds all home folders is never consulted.
    git.init(tree.root() / "home");
    // On the way up from here there is no repository until the parent of the home folder, so the
    // answer depends on the search stopping at the home.
    const fs::path loose = tree.folder("home/al/Documents/site/node_modules");
    EXPECT_EQ(GitTracking(home).state(loose), State::outsideRepository());

    // A sibling home whose name begins with this home's name is not inside it.
    const fs::path alice = tree.folder("home/alice/proj");
    // "home/alice" begins with the text "home/al", so comparing plain prefixes would wrongly place
    // this repository inside the home.
    git.init(tree.root() / "home/alice");
    EXPECT_EQ(GitTracking(home).state(alice / "node_modules"), State::outsideRepository());

    // A folder holding ".git" itself is judged by the repositories above it.
    EXPECT_EQ(GitTracking(home).state(repo), State::outsideRepository());
    // The home folder as a repository counts.
    git.init(home);
    // The same folder as in the first check; what has changed is that the home itself is now a
    // repository, and the search includes that last level.
    EXPECT_EQ(GitTracking(home).state(loose), State::untracked(home));
}

TEST_F(GitTrackingTest, EachIndexIsReadOncePerInstance) {
    GitTracking tracking(home);
    EXPECT_EQ(tracking.state(repo / "node_modules"), State::untracked(repo));
    git.run(repo, {"add", "-f", "node_modules"});
    // The file is staged by now, but this instance still answers from the index it read before.
    // Whoever needs the current state has to create a new instance, as the next line does.
    EXPECT_EQ(tracking.state(repo / "node_modules/left-pad"), State::untracked(repo));
    EXPECT_EQ(GitTracking(home).state(repo / "node_modules/left-pad"), State::tracked(repo));
}

// Hand-made faults in an index. Where git ls-files reads the file, the reader gives the very same
// paths; where git refuses it, the reader gives nothing (it never answers from part of an index).
TEST_F(GitTrackingTest, ReaderAgreesWithGitOnDoctoredIndexes) {
    using Bytes = std::vector<std::uint8_t>;
    const fs::path other = home / "Code/modern";
    git.init(other, true);
    tree.file("home/al/Code/modern/package.json", "{}");
    tree.file("home/al/Code/modern/lib/a.js", "a");
    git.commit(other, {"package.json", "lib"});

    // Turns package.json into qackage.json. The length stays the same, so no offset moves, and the
    // new name still sorts into the same place among the entries, which leaves the content as the
    // sole difference.
    const auto renamed = [](Bytes& b) {
        const std::string name = "package.json";
        const auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
        ASSERT_NE(at, b.end());
        *at = 'q';
    };
    // One altered index. `change` works on a copy of what git wrote, and `resealed` decides
    // whether the digest is then computed anew or left as it was before the change.
    struct Case {
        const char* label;
        bool sha256;
        std::function<void(Bytes&, std::size_t entriesEnd)> change;
        bool resealed;
        // Where git ls-files is lenient and the reader is not: git reads an index without
        // checking its digest (only fsck does), and stops reading extensions where fewer than
        // eight bytes are left before the digest. The reader checks the digest and wants the
        // extensions to end exactly at it.
        bool stricterThanGit = false;
    };
    // Byte 11 is the low byte of the entry count, so lowering it turns two entries into one. The
    // bytes of the second entry then stand where extensions are expected.
    const std::vector<Case> cases{
        {"as written", false, [](Bytes&, std::size_t) {}, false},
        {"as written, SHA-256", true, [](Bytes&, std::size_t) {}, false},
        {"entry count lowered by one", false, [](Bytes& b, std::size_t) { --b[11]; }, true},
        {"entry count lowered by one, SHA-256", true, [](Bytes& b, std::size_t) { --b[11]; }, true},
        {"entry count lowered by one, old checksum", false, [](Bytes& b, std::size_t) { --b[11]; }, false},
        {"a name changed, old checksum", false, [&](Bytes& b, std::size_t) { renamed(b); }, false, true},
        {"a name changed, old checksum, SHA-256", true, [&](Bytes& b, std::size_t) { renamed(b); }, false,
         true},
        {"a name changed, checksum written anew", false, [&](Bytes& b, std::size_t) { renamed(b); }, true},
        {"checksum left out (all zero)", false,
         [](Bytes& b, std::size_t) { std::fill(b.end() - 20, b.end(), 0); }, false},
        {"an extension longer than what is left", false,
         [](Bytes& b, std::size_t e) { b[e + 7] = static_cast<std::uint8_t>(b[e + 7] + 1); }, true},
        {"stray bytes before the checksum", false,
         [](Bytes& b, std::size_t) {
             // An extension begins with eight bytes, four for its name and four for its length, so
             // four stray bytes cannot hold one.
             b.insert(b.end() - 20, {0, 0, 0, 0});
         },
         true, true},
    };
    // Both files are read before the loop, because the cases overwrite them. Each case thus starts
    // from git's own bytes and not from the damage done by the one before.
    const Bytes sha1Index = bytesOf(repo / ".git/index");
    const Bytes sha256Index = bytesOf(other / ".git/index");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path folder = c.sha256 ? other : repo;
        const std::size_t hashLength = c.sha256 ? 32 : 20;
        const fs::path file = folder / ".git/index";
        Bytes bytes = c.sha256 ? sha256Index : sha1Index;
        // Two entries of 62 fixed bytes and a 12-byte name, with the object names, padded to 8.
        const std::size_t entriesEnd = 12 + 2 * ((62 + hashLength + 12 + 8) / 8 * 8);
        ASSERT_GE(bytes.size(), entriesEnd + 8 + hashLength) << "git wrote no extension";
        c.change(bytes, entriesEnd);
        // This has to come after the change, as the digest must cover the altered bytes.
        if (c.resealed) reseal(bytes, hashLength);
        write(file, bytes);

        // Git and the reader look at the same file on disk. The reader must succeed exactly where
        // git does, apart from the cases marked as stricter, and then give the same paths in the
        // same order.
        std::string listed;
        const bool gitReads = git.tryRun(folder, {"ls-files"}, &listed) == 0;
        const auto parsed = GitIndex::parse(bytesOf(file), hashLength);
        EXPECT_EQ(parsed.has_value(), gitReads && !c.stricterThanGit) << listed;
        if (parsed) {
            EXPECT_EQ(parsed->paths, linesOf(listed));
        }
        // In the marked cases git has to succeed. Should it begin to refuse such a file, the two
        // would agree and the mark would no longer be true.
        if (c.stricterThanGit) {
            EXPECT_TRUE(gitReads) << "git no longer reads this";
        }
    }
}

} // namespace
} // namespace kestrane

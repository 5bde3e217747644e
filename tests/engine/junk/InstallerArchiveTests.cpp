#include "engine/junk/InstallerArchive.h"
#include "engine/junk/InstallerCatalog.h"
#include "tests/engine/junk/ZipFixture.h"
#include "tests/fixtures/MacTree.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

using kestrane::InstallerArchive;
using kestrane::InstallerCatalog;
using kestrane::testing::MacTree;
using kestrane::testing::unzipAccepts;
using kestrane::testing::zipIn;
namespace fs = std::filesystem;

namespace {

using ArchiveBytes = std::vector<std::uint8_t>;

ArchiveBytes readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return ArchiveBytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const ArchiveBytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put32(ArchiveBytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Offset of the central-directory record of `name`.
std::size_t directoryRecord(const ArchiveBytes& bytes, const std::string& name) {
    for (std::size_t p = 0; p + 46 <= bytes.size(); ++p)
        if (bytes[p] == 'P' && bytes[p + 1] == 'K' && bytes[p + 2] == 1 && bytes[p + 3] == 2) {
            const std::size_t n = bytes[p + 28] | (bytes[p + 29] << 8);
            if (std::string(bytes.begin() + p + 46, bytes.begin() + p + 46 + n) == name) return p;
        }
    ADD_FAILURE() << "no record for " << name;
    return 0;
}

std::uint32_t get32(const ArchiveBytes& bytes, std::size_t at) {
    return InstallerArchive::u32(bytes, at);
}

std::size_t endRecord(const ArchiveBytes& bytes) {
    for (std::size_t p = bytes.size() - 22;; --p)
        if (bytes[p] == 'P' && bytes[p + 1] == 'K' && bytes[p + 2] == 5 && bytes[p + 3] == 6) return p;
}

std::string infoPlist(const std::string& id, const std::string& version, const std::string& build = {},
                      const std::string& padding = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>CFBundleIdentifier</key>\n\t<string>" +
                      id + "</string>\n\t<key>CFBundleShortVersionString</key>\n\t<string>" + version +
                      "</string>\n";
    if (!build.empty()) xml += "\t<key>CFBundleVersion</key>\n\t<string>" + build + "</string>\n";
    return xml + "</dict>\n</plist>\n" + padding;
}

class InstallerArchiveTest : public ::testing::Test {
protected:
    MacTree tree{MacTree::Kind::home};
    fs::path home = tree.root();

    // Stages `<stage>/<app>/Contents/Info.plist` and returns the stage folder.
    fs::path stageApp(const std::string& stage, const std::string& app, const std::string& plist) {
        tree.file(fs::path(stage) / app / "Contents/Info.plist", plist);
        tree.file(fs::path(stage) / app / "Contents/MacOS/run", "#!/bin/sh\n");
        return tree / stage;
    }

    // An archive in Downloads of the staged items.
    fs::path archive(const std::string& stage, const std::string& name, std::vector<std::string> items,
                     std::vector<std::string> options = {}) {
        tree.folder("Downloads");
        const fs::path target = tree / "Downloads" / name;
        options.push_back("-r");
        options.push_back(target.string());
        options.insert(options.end(), items.begin(), items.end());
        zipIn(tree / stage, options);
        return target;
    }
};

TEST_F(InstallerArchiveTest, ReadsStoredAndDeflatedMembersMadeByZip) {
    // Enough repetition that zip really deflates the property list.
    const std::string plist = infoPlist("com.example.foo", "2.0", "118", std::string(4000, ' '));
    stageApp("stage", "Foo.app", plist);
    const fs::path deflated = archive("stage", "deflated.zip", {"Foo.app"});
    const fs::path stored = archive("stage", "stored.zip", {"Foo.app"}, {"-0"});

    for (const fs::path& file : {deflated, stored}) {
        const auto entries = InstallerArchive::entries(file);
        ASSERT_TRUE(entries) << file;
        EXPECT_EQ(InstallerArchive::topLevelNames(*entries), std::set<std::string>{"Foo.app"});
        const auto& member = *std::find_if(entries->begin(), entries->end(), [](const auto& e) {
            return e.name == "Foo.app/Contents/Info.plist";
        });
        EXPECT_EQ(member.method, file == stored ? 0 : 8);
        EXPECT_EQ(member.size, static_cast<std::int64_t>(plist.size()));
        const auto bytes = InstallerArchive::infoPlist("Foo.app", *entries, file);
        ASSERT_TRUE(bytes) << file;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plist);
        EXPECT_EQ(InstallerArchive::version(*bytes), "2.0 (118)");
        EXPECT_EQ(InstallerArchive::identifier(*bytes), "com.example.foo");
        EXPECT_FALSE(InstallerArchive::infoPlist("Bar.app", *entries, file));
    }
}

TEST_F(InstallerArchiveTest, OffersOnlyArchivesOfAppsInstalledInTheSameOrANewerVersion) {
    struct Case {
        const char* label;
        std::string zipped;
        std::string zippedBuild;
        std::string installedID;
        std::string installed;
        std::string installedBuild;
        const char* where; // "Applications" below home, or "Downloads" beside the archive
        bool offered;
    };
    const std::vector<Case> cases{
        {"same version installed", "2.0", "", "com.example.foo", "2.0", "", "Applications", true},
        {"older zipped than installed", "1.9", "", "com.example.foo", "2.0", "", "Applications", true},
        {"newer zipped than installed", "2.1", "", "com.example.foo", "2.0", "", "Applications", false},
        {"newer zipped, same unpacked beside it", "2.1", "", "com.example.foo", "2.1", "", "Downloads", true},
        {"newer build zipped", "2.0", "120", "com.example.foo", "2.0", "118", "Applications", false},
        {"installed without build", "2.0", "120", "com.example.foo", "2.0", "", "Applications", true},
        {"other identifier, same name", "2.0", "", "com.other.foo", "2.0", "", "Applications", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MacTree local{MacTree::Kind::home};
        local.file("stage/Foo.app/Contents/Info.plist",
                   infoPlist("com.example.foo", c.zipped, c.zippedBuild));
        local.folder("Downloads");
        zipIn(local / "stage", {"-r", (local / "Downloads/Foo.zip").string(), "Foo.app"});
        local.file(fs::path(c.where) / "Foo.app/Contents/Info.plist",
                   infoPlist(c.installedID, c.installed, c.installedBuild));
        EXPECT_EQ(InstallerArchive::isInstalledApp(local / "Downloads/Foo.zip", local.root()), c.offered);
    }
}

// The unpacked app beside an archive is anyone's folder: an Info.plist there that claims two TiB
// (a sparse file) is no property list to read whole.
TEST_F(InstallerArchiveTest, HugeInstalledPropertyListIsNotReadWhole) {
    stageApp("stage", "Foo.app", infoPlist("com.example.foo", "2.0"));
    const fs::path zip = archive("stage", "Foo.zip", {"Foo.app"});
    const fs::path beside =
        tree.file("Downloads/Foo.app/Contents/Info.plist", infoPlist("com.example.foo", "2.0"));
    ASSERT_TRUE(InstallerArchive::isInstalledApp(zip, home));
    fs::resize_file(beside, std::uintmax_t{2} << 40);
    EXPECT_FALSE(InstallerArchive::isInstalledApp(zip, home));
}

TEST_F(InstallerArchiveTest, JudgesOnlyArchivesThatHoldAppsAtTheTop) {
    const std::string plist = infoPlist("com.example.foo", "2.0");
    tree.file("Applications/Foo.app/Contents/Info.plist", plist);
    tree.file("Applications/Foo.APP/Contents/Info.plist", plist);
    stageApp("stage", "Foo.app", plist);
    stageApp("stage", "Foo.APP", plist);
    stageApp("stage/Folder", "Foo.app", plist);
    tree.file("stage/__MACOSX/Foo.app/._Info.plist", "x");
    tree.file("stage/readme.txt", "hi");

    EXPECT_TRUE(InstallerArchive::isInstalledApp(archive("stage", "a.zip", {"Foo.app", "__MACOSX"}), home));
    EXPECT_TRUE(InstallerArchive::isInstalledApp(archive("stage", "b.zip", {"Foo.APP"}), home));
    EXPECT_FALSE(
        InstallerArchive::isInstalledApp(archive("stage", "c.zip", {"Foo.app", "readme.txt"}), home));
    EXPECT_FALSE(InstallerArchive::isInstalledApp(archive("stage", "d.zip", {"Folder"}), home));
    EXPECT_FALSE(InstallerArchive::isInstalledApp(archive("stage", "e.zip", {"__MACOSX"}), home));
    // An encrypted property list cannot be judged.
    EXPECT_FALSE(
        InstallerArchive::isInstalledApp(archive("stage", "f.zip", {"Foo.app"}, {"-P", "secret"}), home));

    // The catalog's confirmation hands candidate and home on unchanged.
    const auto& installerZips = InstallerCatalog::rules()[1];
    ASSERT_TRUE(installerZips.confirms);
    EXPECT_TRUE(installerZips.confirms(tree / "Downloads/a.zip", home));
    EXPECT_FALSE(installerZips.confirms(tree / "Downloads/a.zip", tree / "elsewhere"));
}

// A member whose real output is larger than its declared size must not yield a property list,
// even when the declared prefix parses, and the reader must never grow past the declared size.
TEST_F(InstallerArchiveTest, BombWhoseDeclaredSizeLiesHasNoPropertyList) {
    const std::string plist = infoPlist("com.example.foo", "2.0");
    // Eight MiB of blanks after the property list deflate to a few kilobytes.
    stageApp("stage", "Foo.app", plist + std::string(8u << 20, ' '));
    tree.file("Applications/Foo.app/Contents/Info.plist", plist);
    const fs::path bomb = archive("stage", "bomb.zip", {"Foo.app"});
    EXPECT_FALSE(InstallerArchive::isInstalledApp(bomb, home)) << "8 MiB member is over the limit";

    ArchiveBytes bytes = readAll(bomb);
    const std::size_t record = directoryRecord(bytes, "Foo.app/Contents/Info.plist");
    ASSERT_LT(InstallerArchive::u32(bytes, record + 20), 1u << 20) << "packed size within the limit";
    for (const std::uint32_t declared : {static_cast<std::uint32_t>(plist.size()), 1u << 20, 0u}) {
        SCOPED_TRACE(declared);
        put32(bytes, record + 24, declared);
        writeAll(bomb, bytes);
        const auto entries = InstallerArchive::entries(bomb);
        ASSERT_TRUE(entries);
        EXPECT_FALSE(InstallerArchive::infoPlist("Foo.app", *entries, bomb));
        EXPECT_FALSE(InstallerArchive::isInstalledApp(bomb, home));
    }

    // Declared larger than the real output: short, so no property list either.
    stageApp("small", "Foo.app", plist);
    const fs::path small = archive("small", "small.zip", {"Foo.app"});
    ArchiveBytes smallBytes = readAll(small);
    const std::size_t smallRecord = directoryRecord(smallBytes, "Foo.app/Contents/Info.plist");
    put32(smallBytes, smallRecord + 24, static_cast<std::uint32_t>(plist.size() + 1));
    writeAll(small, smallBytes);
    EXPECT_FALSE(InstallerArchive::infoPlist("Foo.app", *InstallerArchive::entries(small), small));
}

TEST_F(InstallerArchiveTest, EndRecordAndDirectoryLimits) {
    stageApp("stage", "Foo.app", infoPlist("com.example.foo", "2.0"));
    const fs::path good = archive("stage", "good.zip", {"Foo.app"});
    const ArchiveBytes original = readAll(good);
    ASSERT_TRUE(InstallerArchive::entries(good));

    tree.sizedFile("Downloads/short.zip", 21);
    EXPECT_FALSE(InstallerArchive::entries(tree / "Downloads/short.zip"));

    // The largest possible comment is still found; a byte after it is not. (zip itself cuts long
    // comments short, so the comment is set here.)
    const fs::path commented = tree / "Downloads/commented.zip";
    ArchiveBytes withComment = original;
    const std::size_t end = endRecord(withComment);
    withComment[end + 20] = withComment[end + 21] = 0xFF;
    withComment.resize(withComment.size() + 65'535, 'c');
    writeAll(commented, withComment);
    EXPECT_TRUE(InstallerArchive::entries(commented));
    withComment.push_back('x');
    writeAll(commented, withComment);
    EXPECT_FALSE(InstallerArchive::entries(commented));

    const auto patched = [&](auto change) {
        ArchiveBytes bytes = original;
        change(bytes, endRecord(bytes));
        writeAll(good, bytes);
        return InstallerArchive::entries(good);
    };
    // ZIP64 markers, and a directory beyond the file.
    EXPECT_FALSE(patched([](ArchiveBytes& b, std::size_t e) { b[e + 10] = b[e + 11] = 0xFF; }));
    EXPECT_FALSE(patched([](ArchiveBytes& b, std::size_t e) { put32(b, e + 16, 0xFFFFFFFF); }));
    EXPECT_FALSE(patched([](ArchiveBytes& b, std::size_t e) { put32(b, e + 12, (4u << 20) + 1); }));
    // A name of slashes only anywhere in the directory spoils the whole archive.
    EXPECT_FALSE(patched([](ArchiveBytes& b, std::size_t) {
        const std::size_t record = directoryRecord(b, "Foo.app/Contents/MacOS/run");
        for (std::size_t i = 0; i < std::string("Foo.app/Contents/MacOS/run").size(); ++i)
            b[record + 46 + i] = '/';
    }));
    EXPECT_TRUE(patched([](ArchiveBytes&, std::size_t) {}));
}

// Hand-made faults in one member's headers. Whatever unzip finds sound the reader reads as unzip
// does; whatever unzip refuses the reader answers nothing for, so a doctored archive never counts
// as an installed app.
TEST_F(InstallerArchiveTest, ReaderAgreesWithUnzipOnDoctoredMembers) {
    // The app's own list names a version that is not installed; a decoy list under __MACOSX (left
    // out of the app names) names the installed one.
    const std::string own = infoPlist("com.example.foo", "3.0", "", std::string(2000, ' '));
    const std::string decoy = infoPlist("com.example.foo", "2.0", "", std::string(2000, ' '));
    stageApp("stage", "Foo.app", own);
    tree.file("stage/__MACOSX/Foo.app/Contents/Info.plist", decoy);
    tree.file("Applications/Foo.app/Contents/Info.plist", decoy);
    const ArchiveBytes stored = readAll(archive("stage", "stored.zip", {"Foo.app", "__MACOSX"}, {"-0"}));
    const ArchiveBytes deflated = readAll(archive("stage", "deflated.zip", {"Foo.app", "__MACOSX"}));
    // With data descriptors: the local header's CRC and sizes come after the data.
    const ArchiveBytes described =
        readAll(archive("stage", "described.zip", {"Foo.app", "__MACOSX"}, {"-fd"}));
    const ArchiveBytes describedStored =
        readAll(archive("stage", "describedStored.zip", {"Foo.app", "__MACOSX"}, {"-0", "-fd"}));
    const std::string member = "Foo.app/Contents/Info.plist";
    // Where the data descriptor starts of the member whose central record is at `c` and local
    // header at `l`.
    const auto descriptor = [](const ArchiveBytes& b, std::size_t c, std::size_t l) {
        return l + 30 + (b[l + 26] | (b[l + 27] << 8)) + (b[l + 28] | (b[l + 29] << 8)) + get32(b, c + 20);
    };

    // Changes the member's central record (at c) and local header (at l) of the archive.
    using Change = std::function<void(ArchiveBytes&, std::size_t c, std::size_t l)>;
    struct Case {
        const char* label;
        const ArchiveBytes& archive;
        Change change;
        // unzip goes by the directory's flags alone and leaves a deflated member's local sizes
        // and any data descriptor unchecked; the reader refuses an encryption bit in either
        // header and every CRC or size that disagrees with the directory, since one of them lies.
        bool stricterThanUnzip = false;
    };
    const auto grow = [](ArchiveBytes& b, std::size_t at, std::uint32_t by) {
        put32(b, at, get32(b, at) + by);
    };
    const std::vector<Case> cases{
        {"stored, as made", stored, [](ArchiveBytes&, std::size_t, std::size_t) {}},
        {"deflated, as made", deflated, [](ArchiveBytes&, std::size_t, std::size_t) {}},
        {"stored, CRC wrong in both headers", stored,
         [](ArchiveBytes& b, std::size_t c, std::size_t l) {
             b[c + 16] ^= 1;
             b[l + 14] ^= 1;
         }},
        {"deflated, CRC wrong in both headers", deflated,
         [](ArchiveBytes& b, std::size_t c, std::size_t l) {
             b[c + 16] ^= 1;
             b[l + 14] ^= 1;
         }},
        {"stored, both sizes grown in both headers", stored,
         [&](ArchiveBytes& b, std::size_t c, std::size_t l) {
             for (const std::size_t at : {c + 20, c + 24, l + 18, l + 22})
                 grow(b, at, 8);
         }},
        {"stored, packed size larger than size", stored,
         [&](ArchiveBytes& b, std::size_t c, std::size_t l) {
             grow(b, c + 20, 8);
             grow(b, l + 18, 8);
         }},
        {"stored, encryption bit in the local header only", stored,
         [](ArchiveBytes& b, std::size_t, std::size_t l) { b[l + 6] |= 1; }, true},
        {"deflated, encryption bit in the local header only", deflated,
         [](ArchiveBytes& b, std::size_t, std::size_t l) { b[l + 6] |= 1; }, true},
        {"stored, CRC wrong in the local header only", stored,
         [](ArchiveBytes& b, std::size_t, std::size_t l) { b[l + 14] ^= 1; }},
        {"deflated, CRC wrong in the local header only", deflated,
         [](ArchiveBytes& b, std::size_t, std::size_t l) { b[l + 14] ^= 1; }},
        {"stored, packed size wrong in the local header only", stored,
         [&](ArchiveBytes& b, std::size_t, std::size_t l) { grow(b, l + 18, 8); }},
        {"stored, size wrong in the local header only", stored,
         [&](ArchiveBytes& b, std::size_t, std::size_t l) { grow(b, l + 22, 8); }},
        {"deflated, packed size wrong in the local header only", deflated,
         [&](ArchiveBytes& b, std::size_t, std::size_t l) { grow(b, l + 18, 8); }, true},
        {"deflated, size wrong in the local header only", deflated,
         [&](ArchiveBytes& b, std::size_t, std::size_t l) { grow(b, l + 22, 8); }, true},
        {"local header names another member", stored,
         [](ArchiveBytes& b, std::size_t, std::size_t l) { b[l + 30] = 'G'; }},
        {"described, as made", described, [](ArchiveBytes&, std::size_t, std::size_t) {}},
        {"described stored, as made", describedStored, [](ArchiveBytes&, std::size_t, std::size_t) {}},
        {"described, CRC wrong in the descriptor", described,
         [&](ArchiveBytes& b, std::size_t c, std::size_t l) { b[descriptor(b, c, l) + 4] ^= 1; }, true},
        {"described, packed size wrong in the descriptor", described,
         [&](ArchiveBytes& b, std::size_t c, std::size_t l) { grow(b, descriptor(b, c, l) + 8, 8); }, true},
        {"described stored, size wrong in the descriptor", describedStored,
         [&](ArchiveBytes& b, std::size_t c, std::size_t l) { grow(b, descriptor(b, c, l) + 12, 8); }, true},
        {"described, descriptor signature broken", described,
         [&](ArchiveBytes& b, std::size_t c, std::size_t l) { b[descriptor(b, c, l)] ^= 1; }, true},
        {"descriptor flag without a descriptor", stored,
         [](ArchiveBytes& b, std::size_t c, std::size_t l) {
             b[c + 8] |= 8;
             b[l + 6] |= 8;
         }},
        {"record points at the decoy's local header", stored,
         [&](ArchiveBytes& b, std::size_t c, std::size_t) {
             const std::size_t other = directoryRecord(b, "__MACOSX/" + member);
             // Everything of the decoy but its name, so only the names tell them apart.
             for (const std::size_t field : {16, 20, 24, 42})
                 put32(b, c + field, get32(b, other + field));
         }},
    };
    const fs::path file = tree / "Downloads/doctored.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveBytes bytes = c.archive;
        const std::size_t record = directoryRecord(bytes, member);
        c.change(bytes, record, get32(bytes, record + 42));
        writeAll(file, bytes);
        const bool sound = unzipAccepts(file);
        const auto entries = InstallerArchive::entries(file);
        ASSERT_TRUE(entries);
        const auto read = InstallerArchive::infoPlist("Foo.app", *entries, file);
        EXPECT_EQ(read.has_value(), sound && !c.stricterThanUnzip);
        if (c.stricterThanUnzip) {
            EXPECT_TRUE(sound) << "unzip no longer accepts this";
        }
        if (read) {
            EXPECT_EQ(std::string(read->begin(), read->end()), own);
        }
        EXPECT_FALSE(InstallerArchive::isInstalledApp(file, home));
    }
    // The decoy itself is installed: an archive of it alone counts.
    tree.file("decoy/Foo.app/Contents/Info.plist", decoy);
    EXPECT_TRUE(InstallerArchive::isInstalledApp(archive("decoy", "decoy.zip", {"Foo.app"}), home));
}

} // namespace

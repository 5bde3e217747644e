#pragma once

#include "engine/cleanup/ScanContext.h"
#include "engine/junk/JunkScanner.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrane::testing {

// A lived-in home for whole-scan tests: caches of many apps, sandbox containers, Chromium-family
// and Firefox profiles (with caches beside cookies and logins, also inside the caches folder),
// logs, installers in Downloads, JavaScript projects under git and downloaded language models.
// Beside it a small system root and a process folder in which Google Chrome, Xcode and an editor
// run from the home's Applications folder. Paths in the tables are relative to the home.
class RichHome {
public:
    RichHome();

    MacTree home{MacTree::Kind::home};
    MacTree system{MacTree::Kind::systemRoot};
    MacTree processes;

    // Files no category may offer, alone or inside an offered folder: browser logins, cookies and
    // bookmarks the caches protection or the privacy rules keep, an IDE's edit history.
    static const std::vector<std::string>& keptFiles();
    // The local models by anchor, with the files each one's size counts: blobs another row also
    // names count in neither row.
    static const std::map<std::string, std::vector<std::string>>& modelFiles();

    // A context over the fixture in which nothing runs.
    ScanContext quietContext() const;
    // What runs according to the process folder, read as the live facts are read.
    JunkScanner::Facts runningFacts() const;

private:
    TempDir gitHome_{"githome"};
};

// What a file looked like at one moment: enough to tell that nobody wrote to it.
struct FileState {
    bool exists = false;
    std::string content;
    timespec modified{};
    bool operator==(const FileState& other) const {
        return exists == other.exists && content == other.content &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
    static FileState of(const std::filesystem::path& file);
};

} // namespace kestrane::testing

/*
 * Sets up a temporary home whose iCloud Drive folder holds real files, while a substitute drive
 * answers for their status and size.
 */
#include "tests/app/storage/CloudFixture.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/history/CleanupHistory.h"
#include "tests/fixtures/FixtureContext.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

// The header declares home first, so docs, drive and context can be built from it. Folder and
// drive root both pass through CanonicalPath::of to share one spelling.
CloudFixture::CloudFixture()
    : docs(CanonicalPath::of(home.folder("Library/Mobile Documents/com~apple~CloudDocs"))),
      drive(std::make_shared<SubstituteICloudDrive>(fs::path(CanonicalPath::of(home.root())))),
      context(fixtureContext(
          {.home = home.root(), .appFolders = {home / "Applications"}, .systemRoot = home.root()},
          neverTrashes())) {
    context.iCloud = drive;
    context.history = CleanupHistory::at(data / "Kestrane/history.json", home / "Trash");
}

fs::path CloudFixture::cloudFile(const std::string& name, std::int64_t size, const CloudFileStatus& status) {
    // The disk gets only a few bytes; a size such as 30'000'000 exists on the drive alone.
    const fs::path file = home.file(docs / name, "content");
    drive->setStatus(file, status);
    drive->setSize(file, size);
    return file;
}

CloudFile CloudFixture::offered(const fs::path& url, std::int64_t size, FileKind kind,
                                std::optional<ScanItem::Date> lastOpened) {
    return {ScanItem(url, size), lastOpened, kind};
}

} // namespace kestrane::testing

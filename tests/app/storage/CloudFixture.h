#pragma once

#include "engine/cleanup/ScanContext.h"
#include "engine/storage/CloudFile.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/SubstituteICloudDrive.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrane::testing {

// A fixture home with an iCloud Drive folder, a substitute drive over it and a scan context with a
// clean-up history, for the iCloud release model and screen.
struct CloudFixture {
    CloudFixture();

    // A real file in the iCloud Drive folder with the given local size, releasable unless the
    // status says otherwise.
    std::filesystem::path cloudFile(const std::string& name, std::int64_t size,
                                    const CloudFileStatus& status = CloudFileStatus::uploadedAndLocal());

    // An offered file as a scan reports it, for scripted scans.
    static CloudFile offered(const std::filesystem::path& url, std::int64_t size,
                             FileKind kind = FileKind::document,
                             std::optional<ScanItem::Date> lastOpened = std::nullopt);

    MacTree home{MacTree::Kind::home};
    TempDir data{"data"};
    std::filesystem::path docs;
    std::shared_ptr<SubstituteICloudDrive> drive;
    ScanContext context;
};

} // namespace kestrane::testing

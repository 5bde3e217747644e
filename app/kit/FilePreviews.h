#pragma once

#include <QQuickAsyncImageProvider>
#include <QString>
#include <filesystem>

namespace kestrane::ui {

// Small previews of image files for the views ("image://preview/<path in hex>"), made from the
// shared preview cache on a worker, never on the GUI thread. A file without a preview answers a
// one-pixel transparent image, so a view can tell it apart by its size and show the file's icon.
class FilePreviews : public QQuickAsyncImageProvider {
public:
    static constexpr const char* providerName = "preview";

    static QString source(const std::filesystem::path& file);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;
};

} // namespace kestrane::ui

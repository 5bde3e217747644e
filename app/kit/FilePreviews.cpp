/*
 * Carries a file path through an image URL and back: source() writes it as hex,
 * requestImageResponse() decodes it, and a worker loads the PNG bytes into the response's image.
 * The engine takes that image through textureFactory() after finished().
 */
#include "app/kit/FilePreviews.h"

#include "app/kit/BackgroundWork.h"
#include "engine/duplicates/PreviewCache.h"

#include <QImage>
#include <atomic>

namespace kestrane::ui {

namespace {

class PreviewResponse : public QQuickImageResponse {
public:
    explicit PreviewResponse(std::filesystem::path file) {
        backgroundWork().start([this, file = std::move(file)] {
            // A cancelled request still finishes, so the engine can let the response go; the
            // preview is then not even made.
            if (!cancelled_) {
                const auto bytes = PreviewCache::shared().pngData(file);
                if (bytes) image_.loadFromData(bytes->data(), static_cast<int>(bytes->size()), "PNG");
            }
            // Reached with no image when the request was cancelled, the cache gave no bytes or
            // they did not decode.
            if (image_.isNull()) {
                image_ = QImage(1, 1, QImage::Format_ARGB32);
                image_.fill(Qt::transparent);
            }
            // Must stay the last step: the engine may delete the response once it hears this.
            emit finished();
        });
    }

    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    void cancel() override { cancelled_ = true; }

private:
    std::atomic<bool> cancelled_ = false;
    QImage image_;
};

} // namespace

QString FilePreviews::source(const std::filesystem::path& file) {
    // Hex keeps the path's slashes, spaces and percent signs out of the URL: "/a.png" becomes
    // 2f612e706e67.
    return QStringLiteral("image://%1/%2")
        .arg(QLatin1String(providerName),
             QString::fromLatin1(QByteArray::fromStdString(file.string()).toHex()));
}

QQuickImageResponse* FilePreviews::requestImageResponse(const QString& id, const QSize&) {
    return new PreviewResponse(std::filesystem::path(QByteArray::fromHex(id.toLatin1()).toStdString()));
}

} // namespace kestrane::ui

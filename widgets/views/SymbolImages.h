#pragma once

#include <QQuickImageProvider>

namespace kestrane::widgets {

// The suite's symbols drawn once in a single colour, for Image sources of the form
// "image://symbol/NAME/RRGGBB" (or AARRGGBB). A symbol is then a plain picture the scene shows as
// it is, with no colour effect worked out again on every frame.
class SymbolImages : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "symbol";

    SymbolImages();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kestrane::widgets

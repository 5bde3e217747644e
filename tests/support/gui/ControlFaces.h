#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

class QQuickItem;

namespace kestrane::testing {

// The check every screenshot of a view test passes: the app is dark throughout, so a light, grey
// or white surface the size of a control face can only be a control the toolkit drew in its own
// default style (the white square of a check box, a white menu or tooltip, a light text field).
//
// The rule: no block of at least `faceWidth` × `faceHeight` points (pixels over the image's device
// pixel ratio) in which every pixel is a light neutral grey, that is each of red, green and blue at
// least `lightest` and no two of them more than `neutral` apart. The toolkit's smallest default faces
// (a check box, a menu entry, a tooltip, a text field) are at least 24 points high; text is never such
// a block, as even the largest white headline has strokes thinner than `faceHeight`, and the
// palette's light colours are tinted.
struct ControlFaces {
    static constexpr int faceWidth = 16;
    static constexpr int faceHeight = 14;
    static constexpr int lightest = 200;
    static constexpr int neutral = 10;

    // The first such block found, scanning rows from the top; none when the image passes.
    static std::optional<QRect> find(const QImage& image);

    // The faces the plain style draws dark but wrong in the app's palette: its switch (the track's
    // colours read the other way round), its spin box and its picker. The first visible one below
    // `root`, by its type and objectName; none when every such control is one of the kit's.
    static std::optional<QString> findStock(QQuickItem* root);
};

} // namespace kestrane::testing

/*
 * Finds the end of a request's head in the bytes received so far and picks out its origin.
 */
#include "app/tools/OpeningRequest.h"

#include <QList>

namespace kestrane::ui {

OpeningRequest OpeningRequest::of(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Without the closing blank line, 8192 bytes are already too many, as the end could only lie
    // beyond them.
    if (end < 0) return {bytes.size() >= largestHead ? State::tooLarge : State::incomplete, std::nullopt};
    if (end + 4 > largestHead) return {State::tooLarge, std::nullopt};
    OpeningRequest request{State::complete, std::nullopt};
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "origin") continue;
        request.origin = line.mid(colon + 1).trimmed().toStdString();
        break;
    }
    return request;
}

} // namespace kestrane::ui

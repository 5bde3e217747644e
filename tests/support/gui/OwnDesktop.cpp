/*
 * Runs a private X server with a window manager and reads the resulting desktop back. The
 * constructor's steps build on each other: the server reports its display number, DISPLAY is set
 * from it, and the window manager is started and asked until it answers. A step that fails returns
 * early and leaves managed_ false, so ready() has to be checked first. The static helpers hold no
 * link to an object: they use whatever DISPLAY this process has at the time.
 */
#include "tests/support/gui/OwnDesktop.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace kestrane::testing {

OwnDesktop::OwnDesktop(const QString& size) {
    // With -displayfd 1 the server picks a free display number itself and writes it to its
    // standard output, so test runs side by side do not compete for a fixed one.
    server_.start(QStringLiteral("/usr/bin/Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!server_.waitForStarted(10000)) return;
    QByteArray number;
    // The number may come in pieces, so reading goes on to the line's end: "9" and then "9\n" make
    // display :99. The time limit holds for each wait, not for the loop.
    while (!number.contains('\n') && server_.waitForReadyRead(30000))
        number += server_.readAllStandardOutput();
    if (number.trimmed().isEmpty()) return;
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // Must come before the window manager's start, since child processes inherit this environment.
    qputenv("DISPLAY", display_.toLatin1());
    manager_.start(QStringLiteral("/usr/bin/openbox"), {});
    if (!manager_.waitForStarted(10000)) return;
    // Managed once the window manager names itself; each question is a program run to its end.
    const QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
        manager = run(QStringLiteral("/usr/bin/wmctrl"), {QStringLiteral("-m")});
        if (manager.contains(QStringLiteral("Name"))) {
            managed_ = true;
            return;
        }
        QThread::msleep(50);
    }
}

OwnDesktop::~OwnDesktop() {
    // The window manager is ended first, while the display it is connected to still exists.
    for (QProcess* process : {&manager_, &server_}) {
        process->terminate();
        process->waitForFinished(10000);
    }
}

// A program that does not start gives an empty string and the exit code is not looked at, so
// callers judge by the text alone.
QString OwnDesktop::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QRect OwnDesktop::frameOf(const QString& name) {
    const QString info = run(QStringLiteral("/usr/bin/xwininfo"), {QStringLiteral("-name"), name});
    if (!info.contains(QStringLiteral("IsViewable"))) return {};
    // Takes the number after a label, so "Width: 640" gives 640. The minus sign is for windows
    // reaching past the left or top edge; a label that is not found gives 0.
    const auto field = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

QImage OwnDesktop::picture() {
    // xcb_connect returns an object even when it fails, so the error is asked for below instead of
    // testing for null, and the object is disconnected either way.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(qgetenv("DISPLAY").constData(), nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) return {};
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    int bitsPerPixel = 0;
    int pad = 0;
    // Depth alone does not tell how pixels are stored: depth 24 may take 24 or 32 bits each.
    // Without a matching format pad stays 0, which is refused below before it is divided by.
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem != 0; xcb_format_next(&format))
        if (format.data->depth == screen->root_depth) {
            bitsPerPixel = format.data->bits_per_pixel;
            pad = format.data->scanline_pad;
        }
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(
        xcb_get_image_reply(connection.get(),
                            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          static_cast<std::uint16_t>(width),
                                          static_cast<std::uint16_t>(height), ~0U),
                            nullptr),
        std::free);
    // Depth 24 as the test servers run it, in this machine's byte order.
    const bool littleEndian = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (!reply || screen->root_depth != 24 || pad == 0 || !littleEndian ||
        (bitsPerPixel != 24 && bitsPerPixel != 32))
        return {};
    // Rows are filled up to a multiple of pad bits: 1511 pixels of 24 bits are 36264 bits, with a
    // pad of 32 rounded up to 36288, so 4536 bytes.
    const int bytesPerLine = (width * bitsPerPixel + pad - 1) / pad * pad / 8;
    if (xcb_get_image_data_length(reply.get()) < bytesPerLine * height) return {};
    // This QImage only borrows the reply's bytes; copy() gives the result its own before the reply
    // is freed.
    return QImage(xcb_get_image_data(reply.get()), width, height, bytesPerLine,
                  bitsPerPixel == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888)
        .copy();
}

} // namespace kestrane::testing

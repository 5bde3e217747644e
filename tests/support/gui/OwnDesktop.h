#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace kestrane::testing {

// An X server of its own with openbox on it, for programs that need a managed desktop of a given
// size; every program started after it goes to it (it sets DISPLAY for this process).
class OwnDesktop {
public:
    // `size` as Xvfb takes it, e.g. "1512x982".
    explicit OwnDesktop(const QString& size);
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    bool ready() const { return managed_; }
    QString display() const { return display_; }
    // What the window manager last told of itself.
    QString manager;

    // The standard output of a program run to its end.
    static QString run(const QString& program, const QStringList& arguments);
    // Where the named window is on the screen; empty while it is not mapped.
    static QRect frameOf(const QString& name);
    // The whole screen of the display programs go to, as the X server shows it (GetImage of the
    // root window); a null image when it cannot be read. Unlike xwd's picture: xwd reads each
    // window of a colormap of its own apart and pastes its whole rectangle, whatever its shape,
    // over the screen.
    static QImage picture();

private:
    QProcess server_;
    QProcess manager_;
    QString display_;
    bool managed_ = false;
};

} // namespace kestrane::testing

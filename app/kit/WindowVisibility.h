#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace kestrane::ui {

class WindowVisibilityTracking;

// The window visibility every view can read, as an attached property:
//     AuroraBackground { isWindowVisible: WindowVisibility.isWindowVisible }
// A window's root view switches tracking on with `WindowVisibility.tracks: true`; from then on the views of
// that window (sheets and popups included) read whether the window can be seen. Where no view of the window
// tracks, the value is true, so nothing stops by accident.
class WindowVisibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("WindowVisibility is an attached property")
    QML_ATTACHED(kestrane::ui::WindowVisibility)
    Q_PROPERTY(bool isWindowVisible READ isWindowVisible NOTIFY isWindowVisibleChanged)
    Q_PROPERTY(bool tracks READ tracks WRITE setTracks NOTIFY tracksChanged)

public:
    explicit WindowVisibility(QObject* attachee);
    ~WindowVisibility() override;

    static WindowVisibility* qmlAttachedProperties(QObject* object);

    bool isWindowVisible() const { return value_; }
    bool tracks() const { return tracks_; }
    void setTracks(bool tracks);

signals:
    void isWindowVisibleChanged();
    void tracksChanged();

private:
    void moveTo(QQuickWindow* window);
    void update();

    QPointer<WindowVisibilityTracking> tracking_;
    bool tracks_ = false;
    bool value_ = true;
};

} // namespace kestrane::ui

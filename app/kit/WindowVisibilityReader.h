#pragma once

#include "app/kit/WindowVisibilityProbe.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// An invisible item that tells its owner whether the window it sits in can be seen:
//     WindowVisibilityReader { onChanged: (visible) => panel.sampling = visible
//     }
// It reports once after it first enters a window and then on every change; leaving all windows reports false
// (if the last report was true).
class WindowVisibilityReader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The last report; false until the first one.
    Q_PROPERTY(bool isWindowVisible READ isWindowVisible NOTIFY changed)

public:
    explicit WindowVisibilityReader(QQuickItem* parent = nullptr);

    bool isWindowVisible() const { return probe_.reported().value_or(false); }

signals:
    void changed(bool visible);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    WindowVisibilityProbe probe_;
};

} // namespace kestrane::ui

#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace kestrane::testing {

// Loads QML the way the app does (same engine setup, statically linked modules) and shows it in a
// real window on the test's own X server.
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();

    QQmlEngine& engine() { return engine_; }

    // Creates the root object of `qml` (inline QML text) with initial properties. An item root is
    // placed in a new window of `size`; a window root is shown as it is. Fails the test on errors.
    QQuickWindow* show(const QString& qml, const QVariantMap& properties = {}, QSize size = {800, 600});
    QObject* root() const { return root_; }
    QQuickWindow* window() const { return window_; }

    // Finds a descendant item by objectName (nullptr when missing).
    QObject* find(const QString& objectName) const;
    // Searches the item tree below `root`: items made by repeaters, loaders and lists have no object
    // parent to search.
    static QQuickItem* itemBelow(QQuickItem* root, const QString& objectName);
    // Every item below `root` that `wanted` holds true for, in the order of the item tree.
    static QList<QQuickItem*> itemsBelow(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted);
    // Every visible item of that name below `root`, in the order of the item tree.
    static QList<QQuickItem*> visibleItemsBelow(QQuickItem* root, const QString& objectName);
    // The screens' confirmation sheet (the popup named "confirmationPopup"): whether it is open, and
    // an item of its content by objectName (nullptr when missing).
    bool confirmationSheetOpen() const;
    QQuickItem* inConfirmationSheet(const QString& objectName) const;

    // Clicks `item` at its centre, or at `at` in its own coordinates, once the window has laid out
    // its items: layouts and lists place them only when the next frame is prepared, which a loaded
    // machine may not have reached yet. Fails the test when the item is missing or hidden.
    void click(QQuickItem* item, std::optional<QPointF> at = std::nullopt) const;

    // Renders the window and saves it as <build>/screenshots/<name>.png for a person to look at
    // (<name>-software.png under Qt's software renderer).
    // Fails the test when the picture holds a control face in the toolkit's default light look, or
    // the window shows a switch, spin box or picker of the toolkit's own (ControlFaces).
    // `settle` lets pending frames and ending animations run first (the picture is taken once two
    // grabs a tenth of a second apart agree, after a second at most); without it the picture is the
    // state of this moment.
    QImage screenshot(const QString& name, bool settle = true);

    // How many pixels of `shot` (a picture of the item's window) within `item`'s rectangle `match`.
    static int pixelsIn(const QImage& shot, const QQuickItem* item,
                        const std::function<bool(const QColor&)>& match);

    // Deletes the views that loaders dropped and handed to deleteLater, with the views those views'
    // loaders dropped in turn, while their window still exists.
    static void deleteDroppedViews();

    // Runs the event loop until `done` holds or the time is up.
    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    QQmlEngine engine_;
    QObject* root_ = nullptr;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<QQuickWindow> ownWindow_;
};

} // namespace kestrane::testing

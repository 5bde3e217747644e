#include "tests/support/gui/QmlHarness.h"

#include "app/kit/QmlSetup.h"
#include "tests/support/gui/ControlFaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>

namespace kestrane::testing {

QmlHarness::QmlHarness() {
    ui::prepareQmlEngine(engine_);
}

QmlHarness::~QmlHarness() {
    if (window_ != nullptr) {
        window_->hide();
    }
    deleteDroppedViews();
    delete root_;
    deleteDroppedViews();
    ownWindow_.reset();
}

void QmlHarness::deleteDroppedViews() {
    // A loader hands the view it drops to deleteLater, and that view's own loaders hand theirs on
    // when it goes: each pass deletes one level, since what a pass posts waits for the next. Left
    // for a later test, they would go after their window and reach into its freed state.
    constexpr int nesting = 8;
    for (int pass = 0; pass < nesting; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickWindow* QmlHarness::show(const QString& qml, const QVariantMap& properties, QSize size) {
    QQmlComponent component(&engine_);
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/tests/Inline.qml")));
    if (component.isError()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    root_ = component.createWithInitialProperties(properties);
    if (root_ == nullptr) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(root_)) {
        window_ = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(root_)) {
        ownWindow_ = std::make_unique<QQuickWindow>();
        ownWindow_->resize(size);
        ownWindow_->setColor(Qt::black);
        item->setParentItem(ownWindow_->contentItem());
        item->setSize(QSizeF(size));
        window_ = ownWindow_.get();
    } else {
        ADD_FAILURE() << "the root object is neither an item nor a window";
        return nullptr;
    }
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_)) {
        ADD_FAILURE() << "the window was not shown";
    }
    return window_;
}

QObject* QmlHarness::find(const QString& objectName) const {
    if (root_ == nullptr) {
        return nullptr;
    }
    if (root_->objectName() == objectName) {
        return root_;
    }
    if (QObject* found = root_->findChild<QObject*>(objectName)) {
        return found;
    }
    // Items created by repeaters and loaders hang below the content item, not below the root object.
    if (window_ != nullptr) {
        return window_->contentItem()->findChild<QObject*>(objectName);
    }
    return nullptr;
}

bool QmlHarness::confirmationSheetOpen() const {
    QObject* sheet = find(QStringLiteral("confirmationPopup"));
    return sheet && sheet->property("opened").toBool();
}

QQuickItem* QmlHarness::inConfirmationSheet(const QString& objectName) const {
    QObject* sheet = find(QStringLiteral("confirmationPopup"));
    auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? itemBelow(content, objectName) : nullptr;
}

QQuickItem* QmlHarness::itemBelow(QQuickItem* root, const QString& objectName) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == objectName) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemBelow(child, objectName)) return found;
    return nullptr;
}

QList<QQuickItem*> QmlHarness::itemsBelow(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted) {
    QList<QQuickItem*> found;
    if (root == nullptr) return found;
    for (QQuickItem* child : root->childItems()) {
        if (wanted(child)) found << child;
        found << itemsBelow(child, wanted);
    }
    return found;
}

QList<QQuickItem*> QmlHarness::visibleItemsBelow(QQuickItem* root, const QString& objectName) {
    return itemsBelow(
        root, [&](QQuickItem* item) { return item->objectName() == objectName && item->isVisible(); });
}

int QmlHarness::pixelsIn(const QImage& shot, const QQuickItem* item,
                         const std::function<bool(const QColor&)>& match) {
    const double ratio = shot.devicePixelRatio();
    const QRect area = QRectF(item->mapToScene({0, 0}) * ratio, item->size() * ratio)
                           .toAlignedRect()
                           .intersected(shot.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += match(shot.pixelColor(x, y)) ? 1 : 0;
    return count;
}

void QmlHarness::click(QQuickItem* item, std::optional<QPointF> at) const {
    ASSERT_NE(item, nullptr);
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(QQuickTest::qWaitForPolish(window_)) << "the window's layout does not settle";
    ASSERT_TRUE(item->isVisible()) << item->objectName().toStdString();
    const QPointF point = item->mapToScene(at.value_or(QPointF(item->width() / 2, item->height() / 2)));
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

QImage QmlHarness::screenshot(const QString& name, bool settle) {
    if (window_ == nullptr) {
        return {};
    }
    if (settle) QTest::qWait(50);
    QImage image = window_->grabWindow();
    // A fade or a colour change that is about to end leaves a few pixels a shade apart from one run
    // to the next: a settled picture is one that two grabs a tenth of a second apart agree on. A
    // window that keeps moving (a spinner) gives the picture it shows after a second.
    if (settle) {
        QElapsedTimer waited;
        waited.start();
        for (QImage again; waited.elapsed() < 1000; image = again) {
            QTest::qWait(100);
            again = window_->grabWindow();
            if (again == image) break;
        }
    }
    // Qt's software renderer hands back the window's pixels without their ratio to points.
    if (window_->width() > 0) image.setDevicePixelRatio(double(image.width()) / window_->width());
    const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // A run under Qt's software renderer keeps the pictures of the usual one beside its own.
    const bool software = window_->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const QString file = name + (software ? QStringLiteral("-software") : QString()) + QStringLiteral(".png");
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + file)) << file.toStdString();
    // Every screen is dark: a light control face in a screenshot is a control in the toolkit's
    // default look.
    if (const auto face = ControlFaces::find(image))
        ADD_FAILURE() << name.toStdString() << ": a light control face at " << face->x() << "," << face->y();
    if (const auto stock = ControlFaces::findStock(window_->contentItem()))
        ADD_FAILURE() << name.toStdString()
                      << ": a control in the toolkit's own face: " << stock->toStdString();
    return image;
}

bool QmlHarness::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

} // namespace kestrane::testing

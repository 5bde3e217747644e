#include "widgets/views/WidgetHost.h"

#include "app/platform/SessionSignalListener.h"
#include "app/platform/WindowRoles.h"
#include "kestrane/BuildSettings.h"
#include "shared/widgets/WidgetSummary.h"
#include "widgets/views/SymbolImages.h"
#include "widgets/views/WidgetPanel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QtDebug>

namespace kestrane::widgets {

namespace {
// Space between the widgets and from the screen's edge.
constexpr int gap = 16;
} // namespace

WidgetHost::WidgetHost(QQmlEngine& engine, std::vector<WidgetChoice> choices, nlohmann::json information,
                       QObject* parent)
    : QObject(parent), engine_(engine), choices_(std::move(choices)), information_(std::move(information)) {
    if (engine_.imageProvider(QLatin1String(SymbolImages::providerId)) == nullptr)
        engine_.addImageProvider(QLatin1String(SymbolImages::providerId), new SymbolImages);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetHost::folderChanged);
    auto* listener = new ui::SessionSignalListener(QString(), this);
    connect(listener, &ui::SessionSignalListener::reloadAllTimelines, this, &WidgetHost::reloadAll);
}

WidgetHost::~WidgetHost() {
    for (QQuickWindow* window : windows_)
        delete window;
}

ui::WindowRoles::Role WidgetHost::role() {
    using Roles = ui::WindowRoles;
    return {Roles::Type::normal, Roles::keepBelow | Roles::sticky | Roles::skipTaskbar | Roles::skipPager,
            std::string(BuildSettings::bundleIdentifier)};
}

QSize WidgetHost::size(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        return {170, 170};
    case WidgetFamily::medium:
        return {364, 170};
    case WidgetFamily::large:
        return {364, 382};
    }
    return {170, 170};
}

bool WidgetHost::show() {
    // The windows are small and change a text a second at most: the scene graph's software
    // renderer redraws just that, where a (software-emulated) OpenGL frame costs far more.
    // Chosen once, before the first window; the choice holds for the program's life.
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/Widget/WidgetWindow.qml")));
    if (!component.isReady()) {
        qWarning().noquote() << "Die Widgets lassen sich nicht laden:" << component.errorString();
        return false;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    int top = area.top() + gap;
    for (const auto& choice : choices_) {
        auto* panel = new WidgetPanel(choice, information_, this);
        panels_.push_back(panel);
        panel->reload();
        const QSize size = WidgetHost::size(choice.family);
        QObject* made =
            component.createWithInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel)},
                                                   {QStringLiteral("width"), size.width()},
                                                   {QStringLiteral("height"), size.height()}});
        auto* window = qobject_cast<QQuickWindow*>(made);
        if (window == nullptr) {
            qWarning().noquote() << "Das Widget lässt sich nicht zeigen:" << component.errorString();
            delete made;
            return false;
        }
        windows_.push_back(window);
        // Part of the desktop: below other windows, on every desktop, in no task bar or pager.
        ui::WindowRoles::apply(*window, role());
        window->setPosition(area.right() + 1 - gap - size.width(), top);
        top += size.height() + gap;
        window->show();
    }
    watchFolder();
    return true;
}

void WidgetHost::reloadAll() {
    for (WidgetPanel* panel : panels_)
        panel->reload();
}

void WidgetHost::folderChanged() {
    // The folder may have come or gone; the records are written by renames into it.
    watchFolder();
    reloadAll();
}

void WidgetHost::watchFolder() {
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    const auto folder = WidgetSummary::liveFolder();
    if (!folder) return;
    std::error_code error;
    for (auto path = *folder; !path.empty(); path = path.parent_path()) {
        if (std::filesystem::is_directory(path, error)) {
            watcher_.addPath(QString::fromStdString(path.string()));
            return;
        }
        if (path == path.root_path()) return;
    }
}

} // namespace kestrane::widgets

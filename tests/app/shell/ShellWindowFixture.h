#pragma once

#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/shell/AppModel.h"
#include "app/shell/Workspace.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::testing {

// An app model over settings in a temporary folder, and the main window over it
// in a real window.
struct ShellWindowFixture {
    TempDir folder{"shell"};
    UserDefaults defaults{folder / "defaults.json"};
    AppSettings settings{defaults, [] { return std::optional<std::int64_t>(); },
                         [] { return std::vector<AppSettings::JunkCategory>(); }};
    ui::AppModel app{settings};
    QmlHarness harness;

    QQuickWindow* showMainWindow() {
        return harness.show(QStringLiteral("import Kestrane.Shell\nMainWindow {}"),
                            {{QStringLiteral("appModel"), QVariant::fromValue(&app)}});
    }

    void installWorkspace() { app.replaceWithLiveWorkspace(); }

    QString module() const { return harness.root()->property("module").toString(); }

    // Searches the item tree: items made by repeaters and loaders have no object parent to search.
    static QQuickItem* itemBelow(QQuickItem* root, const QString& name) {
        return QmlHarness::itemBelow(root, name);
    }

    QQuickItem* item(const QString& name) const {
        return harness.window() != nullptr ? itemBelow(harness.window()->contentItem(), name) : nullptr;
    }

    // The item's rectangle in window coordinates.
    QRectF rectOf(const QString& name) const {
        QQuickItem* found = item(name);
        if (found == nullptr) return {};
        return QRectF(found->mapToScene(QPointF(0, 0)), found->size());
    }

    void click(const QString& name) { harness.click(item(name)); }
};

} // namespace kestrane::testing

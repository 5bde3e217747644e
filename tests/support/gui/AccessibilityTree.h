#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kestrane::testing {

// What a real app running on the test's session shows, read from outside the way assistive
// tools read it: through the AT-SPI bus that the session starts on demand. The app must expose
// itself (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its environment).
class AccessibilityTree {
public:
    struct Node {
        QString service;
        QString path;
        QString name;
        // On the screen now: the object and all that hold it are shown.
        bool showing = false;
    };

    // Connects to the session's accessibility bus; `connected()` tells whether that worked.
    AccessibilityTree();
    ~AccessibilityTree();
    bool connected() const { return connected_; }

    // Every object of every registered app, depth first.
    std::vector<Node> nodes() const;
    // Whether some object on the screen carries exactly this name.
    bool shows(const QString& name) const;
    // The first object on the screen with this name, in the order of `nodes()`.
    std::optional<Node> find(const QString& name) const;
    // The name of the first object on the screen whose name starts so, or an empty text.
    QString shownStartingWith(const QString& start) const;
    // Where the object lies on the screen.
    std::optional<QRect> extents(const Node& node) const;
    // The names of the actions the object offers, in their order.
    QStringList actions(const Node& node) const;
    // Runs the object's action of this name, as a screen reader's command would; false when it
    // offers none so named or the app refused it.
    bool act(const Node& node, const QString& action) const;

private:
    void walk(const QString& service, const QString& path, int depth, std::vector<Node>& into) const;

    QString connectionName_;
    bool connected_ = false;
};

} // namespace kestrane::testing

/*
 * Makes the island visible to Qt's accessibility layer as one grouping element. The first
 * IslandAccessibility item registers a factory, which wraps such items in an
 * IslandAccessibleElement when Qt asks for one. The element keeps no copies: label, actions and
 * last announcement are read from the item at each query. Actions travel the other way, from
 * doAction through trigger to the triggered signal.
 */
#include "app/notch/IslandAccessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace kestrane::ui {

namespace {

// The accessible elements below `item`: an item without an element of its own passes its children's up.
void collectChildren(QQuickItem* item, QList<QQuickItem*>& into) {
    for (QQuickItem* child : item->childItems()) {
        // A hidden item drops its whole branch, even descendants whose own elements could be
        // queried.
        if (!child->isVisible()) continue;
        if (QAccessible::queryAccessibleInterface(child))
            into.append(child);
        else
            collectChildren(child, into);
    }
}

class IslandAccessibleElement : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit IslandAccessibleElement(IslandAccessibility* item) : QAccessibleObject(item) {}

    IslandAccessibility* item() const { return static_cast<IslandAccessibility*>(object()); }

    QWindow* window() const override { return item()->window(); }

    // Climbs to the nearest ancestor with an element, skipping the same element-less items that
    // collectChildren looks through, so that both directions describe one tree. With no such
    // ancestor the window is the parent, or null while the item is in none.
    QAccessibleInterface* parent() const override {
        for (QQuickItem* up = item()->parentItem(); up; up = up->parentItem())
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up)) return found;
        return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
    }

    // Collected afresh on each call, so an index holds only until the item tree or a visibility
    // changes.
    QList<QQuickItem*> children() const {
        QList<QQuickItem*> list;
        collectChildren(item(), list);
        return list;
    }
    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto list = children();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index])
                                                 : nullptr;
    }
    // Gives -1 for null and for an element whose object is no QQuickItem: the cast then yields
    // null, which the list never holds.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? static_cast<int>(children().indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
    }

    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text kind) const override {
        // The last announcement rides along as the description, which the alert brings to the reader.
        if (kind == QAccessible::Description) return item()->announced();
        return kind == QAccessible::Name ? item()->label() : QString();
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !item()->isVisible();
        return state;
    }
    QRect rect() const override {
        if (!item()->window()) return {};
        const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
        return QRect(item()->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    // Qt finds the action methods only through this cast. The static_cast matters because the
    // action base lies at another address than the object's first base, and a void pointer cannot
    // adjust for that later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : QAccessibleObject::interface_cast(type);
    }

    QStringList actionNames() const override { return item()->actions(); }
    // The name stays unchanged because doAction gets it back and trigger compares it with the
    // offered actions.
    QString localizedActionName(const QString& name) const override { return name; }
    void doAction(const QString& name) override { item()->trigger(name); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* islandElement(const QString&, QObject* object) {
    if (auto* island = qobject_cast<IslandAccessibility*>(object)) return new IslandAccessibleElement(island);
    return nullptr;
}

} // namespace

IslandAccessibility::IslandAccessibility(QQuickItem* parent) : QQuickItem(parent) {
    // A function-local static runs the registration once, however many items are built.
    static const bool installed = [] {
        QAccessible::installFactory(islandElement);
        return true;
    }();
    Q_UNUSED(installed);
}

void IslandAccessibility::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    emit labelChanged();
}

void IslandAccessibility::setActions(const QStringList& actions) {
    if (actions == actions_) return;
    actions_ = actions;
    emit actionsChanged();
}

bool IslandAccessibility::trigger(const QString& name) {
    // A reader may still hold a name from an earlier list; it is refused without a signal.
    if (!actions_.contains(name)) return false;
    emit triggered(name);
    return true;
}

void IslandAccessibility::announce(const QString& text) {
    // Stored before the event goes out, since a listener may ask for the description while
    // handling it. There is no equality check, so repeating a text alerts again.
    announced_ = text;
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace kestrane::ui

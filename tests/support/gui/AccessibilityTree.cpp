/*
 * Reads the accessible objects of running apps through blocking D-Bus calls on a private
 * connection to the accessibility bus, whose address the session bus hands out. The name lookups
 * all rest on one recursive walk from the registry's root, which asks the apps anew each time, so
 * nothing is cached and a result is only a snapshot. A found node carries the service and path
 * that the later geometry and action calls are addressed to. Failed calls end in empty results or
 * false, not in exceptions.
 */
#include "tests/support/gui/AccessibilityTree.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace kestrane::testing {

namespace {

// Deep enough for any window's item tree; a cycle in a broken tree ends here.
constexpr int deepest = 64;

// Blocks for up to five seconds. A failure or timeout comes back as a message of another type than
// ReplyMessage, so callers check the type and the arguments before reading a value.
QDBusMessage call(const QString& connection, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection(connection).call(message, QDBus::Block, 5000);
}

} // namespace

// The random suffix gives each instance its own entry in Qt's process-wide table of connections,
// so two trees never share or close one another's. If no address arrives within ten seconds,
// `connected_` stays false and `nodes()` returns an empty list.
AccessibilityTree::AccessibilityTree()
    : connectionName_(QStringLiteral("accessibility-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QDBusMessage address =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(address, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    connected_ =
        QDBusConnection::connectToBus(reply.arguments().first().toString(), connectionName_).isConnected();
}

AccessibilityTree::~AccessibilityTree() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

// Appends the object before its children, which gives the depth-first order that `find()` relies
// on. An object whose name cannot be read is left out together with everything below it.
void AccessibilityTree::walk(const QString& service, const QString& path, int depth,
                             std::vector<Node>& into) const {
    const QDBusMessage name =
        call(connectionName_, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty()) return;
    // The state is a set of bits in two words; "showing" is bit 25 of the first.
    constexpr quint32 showingBit = 1u << 25;
    const QDBusMessage state = call(connectionName_, service, path,
                                    QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
    // An object whose state cannot be read is still listed, but counts as not showing.
    bool showing = false;
    if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
        const QDBusArgument words = state.arguments().first().value<QDBusArgument>();
        words.beginArray();
        if (!words.atEnd()) {
            quint32 first = 0;
            words >> first;
            showing = (first & showingBit) != 0;
        }
        // The remaining words are read and dropped so that the array is used up before it is
        // closed.
        while (!words.atEnd()) {
            quint32 rest = 0;
            words >> rest;
        }
        words.endArray();
    }
    // Properties.Get wraps its value in a variant, hence the extra unwrapping around the name.
    into.push_back(
        {service, path, name.arguments().first().value<QDBusVariant>().variant().toString(), showing});
    // The root has depth 0, so an object at depth 64 is still listed but its children are not
    // asked for.
    if (depth >= deepest) return;
    const QDBusMessage children =
        call(connectionName_, service, path, QStringLiteral("org.a11y.atspi.Accessible"),
             QStringLiteral("GetChildren"));
    if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) return;
    const QDBusArgument list = children.arguments().first().value<QDBusArgument>();
    std::vector<std::pair<QString, QString>> found;
    list.beginArray();
    while (!list.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        list.beginStructure();
        list >> childService >> childPath;
        list.endStructure();
        found.emplace_back(childService, childPath.path());
    }
    list.endArray();
    // Each child brings its own service, as the registry's children live in other processes than
    // the registry.
    for (const auto& [childService, childPath] : found)
        walk(childService, childPath, depth + 1, into);
}

std::vector<AccessibilityTree::Node> AccessibilityTree::nodes() const {
    std::vector<Node> all;
    if (!connected_) return all;
    walk(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"), 0,
         all);
    return all;
}

bool AccessibilityTree::shows(const QString& name) const {
    return find(name).has_value();
}

std::optional<AccessibilityTree::Node> AccessibilityTree::find(const QString& name) const {
    for (Node& node : nodes())
        if (node.showing && node.name == name) return std::move(node);
    return std::nullopt;
}

// An empty `start` matches the first showing object, even one without a name.
QString AccessibilityTree::shownStartingWith(const QString& start) const {
    for (const Node& node : nodes())
        if (node.showing && node.name.startsWith(start)) return node.name;
    return {};
}

// The argument is an unsigned 0 because D-Bus matches argument types exactly and the method takes
// a uint32.
std::optional<QRect> AccessibilityTree::extents(const Node& node) const {
    // Coordinates of the screen (0), not of the window.
    const QDBusMessage reply =
        call(connectionName_, node.service, node.path, QStringLiteral("org.a11y.atspi.Component"),
             QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Being const selects the overloads of QDBusArgument that read; on a non-const one
    // `beginStructure()` would start writing.
    const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

QStringList AccessibilityTree::actions(const Node& node) const {
    QStringList names;
    const QDBusMessage count = call(connectionName_, node.service, node.path,
                                    QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetNActions"));
    if (count.type() != QDBusMessage::ReplyMessage || count.arguments().isEmpty()) return names;
    // Read as the property it stands for, the count comes wrapped in a variant.
    const QVariant answer = count.arguments().first();
    const int total =
        answer.canConvert<QDBusVariant>() ? answer.value<QDBusVariant>().variant().toInt() : answer.toInt();
    for (int index = 0; index < total; ++index) {
        const QDBusMessage name =
            call(connectionName_, node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                 QStringLiteral("GetName"), {QVariant::fromValue(index)});
        // One unreadable name empties the whole list, since skipping it would shift the later
        // names away from their indexes.
        if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty()) return {};
        names << name.arguments().first().toString();
    }
    return names;
}

bool AccessibilityTree::act(const Node& node, const QString& action) const {
    // The position in the list is the index DoAction expects: with "Press" and "SetFocus" offered,
    // "SetFocus" runs action 1. Of two equal names the first is run.
    const auto index = actions(node).indexOf(action);
    if (index < 0) return false;
    const QDBusMessage done =
        call(connectionName_, node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
             QStringLiteral("DoAction"), {QVariant::fromValue(static_cast<int>(index))});
    return done.type() == QDBusMessage::ReplyMessage && !done.arguments().isEmpty() &&
           done.arguments().first().toBool();
}

} // namespace kestrane::testing

/*
 * Puts itself in the D-Bus place of Qt's tray item to learn where the icon was clicked. install()
 * finds the item through its connection's name, swaps itself onto the path and remembers the item
 * and its adaptor. From then on handleMessage() serves the host's calls from the adaptor by way of
 * Qt's meta-objects, and relay() turns the adaptor's Qt signals back into bus signals. release()
 * undoes the swap, both before a new one and at destruction; an empty connectionName_ means that
 * no place is held.
 */
#include "app/platform/TrayClickPoint.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariantMap>
#include <array>

namespace kestrane::ui {

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString introspectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

// Qt's item, its connection named after the item's service: "org.kde.StatusNotifierItem-PID-N",
// N counting the icons this process made.
constexpr int newestIconsLooked = 64;

// An adaptor declares its D-Bus interface as class info; one without it gives an empty string,
// which doesn't match the item's interface.
QString adaptorInterface(const QObject* adaptor) {
    const QMetaObject* meta = adaptor->metaObject();
    const int at = meta->indexOfClassInfo("D-Bus Interface");
    return at < 0 ? QString() : QString::fromLatin1(meta->classInfo(at).value());
}

// An adaptor is a child of the object it exports, so looking through the direct children is
// enough.
QObject* itemAdaptor(const QObject* item) {
    for (QObject* child : item->children())
        if (qobject_cast<QDBusAbstractAdaptor*>(child) != nullptr && adaptorInterface(child) == itemInterface)
            return child;
    return nullptr;
}

// Calls the adaptor's method `name` with the message's arguments, each turned into its parameter's
// type; false where it has no such method.
bool invoke(QObject* adaptor, const QString& name, const QList<QVariant>& arguments) {
    const QMetaObject* meta = adaptor->metaObject();
    // Counting from the end of the base class's methods keeps inherited slots such as
    // deleteLater() out of a host's reach.
    for (int index = QDBusAbstractAdaptor::staticMetaObject.methodCount(); index < meta->methodCount();
         ++index) {
        const QMetaMethod method = meta->method(index);
        if (QString::fromLatin1(method.name()) != name || method.parameterCount() != arguments.size() ||
            method.parameterCount() > 4)
            continue;
        // values owns the converted arguments while passed merely points into them, so values has
        // to live until the method has run.
        std::array<QVariant, 4> values;
        std::array<QGenericArgument, 4> passed;
        for (int i = 0; i < method.parameterCount(); ++i) {
            values[static_cast<std::size_t>(i)] = arguments[i];
            // convert() changes the variant in place, for example from an unsigned number to the
            // int that a slot takes. An argument that can't be converted ends the search, even if
            // another overload follows.
            if (!values[static_cast<std::size_t>(i)].convert(method.parameterMetaType(i))) return false;
            passed[static_cast<std::size_t>(i)] = QGenericArgument(
                method.parameterMetaType(i).name(), values[static_cast<std::size_t>(i)].constData());
        }
        // The direct connection runs the method before this line returns. Entries of passed that
        // were not filled are empty and end the argument list.
        return method.invoke(adaptor, Qt::DirectConnection, passed[0], passed[1], passed[2], passed[3]);
    }
    return false;
}

QVariantMap allProperties(const QObject* adaptor) {
    QVariantMap all;
    const QMetaObject* meta = adaptor->metaObject();
    for (int index = QDBusAbstractAdaptor::staticMetaObject.propertyCount(); index < meta->propertyCount();
         ++index) {
        const QMetaProperty property = meta->property(index);
        all.insert(QString::fromLatin1(property.name()), property.read(adaptor));
    }
    return all;
}

} // namespace

TrayClickPoint::TrayClickPoint(QObject* parent) : QDBusVirtualObject(parent) {}

TrayClickPoint::~TrayClickPoint() {
    release();
}

bool TrayClickPoint::install() {
    const qint64 pid = QCoreApplication::applicationPid();
    // Counts down so that the newest icon is met first: with icons 1 and 3 alive, 64 to 4 have no
    // connection and 3 is taken. Building a QDBusConnection from a name alone looks up an existing
    // connection and doesn't open one.
    for (int number = newestIconsLooked; number > 0; --number) {
        const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(pid).arg(number);
        QDBusConnection connection(name);
        if (!connection.isConnected()) continue;
        QObject* item = connection.objectRegisteredAt(itemPath);
        // Already in place, so a repeated call leaves the relays as they are.
        if (item == this) return true;
        if (item == nullptr) continue;
        QObject* adaptor = itemAdaptor(item);
        if (adaptor == nullptr) return false;
        // Has to come before the members are set below, because release() works on the previous
        // connection name and clears it.
        release();
        connection.unregisterObject(itemPath);
        // The path must be free before it can be registered again. If that fails, the item goes
        // back to it and the icon keeps working.
        if (!connection.registerVirtualObject(itemPath, this, QDBusConnection::SingleNode)) {
            connection.registerObject(itemPath, item);
            return false;
        }
        connectionName_ = name;
        item_ = item;
        adaptor_ = adaptor;
        // Qt relays the item's signals only from a path it holds itself: this object sends them.
        const int relaySlot = metaObject()->indexOfSlot("relay()");
        const QMetaObject* meta = adaptor->metaObject();
        // The signals are found at run time and connected by index, all to the one slot, which
        // works out for itself which signal called it.
        for (int index = QDBusAbstractAdaptor::staticMetaObject.methodCount(); index < meta->methodCount();
             ++index)
            if (meta->method(index).methodType() == QMetaMethod::Signal)
                relays_.push_back(QMetaObject::connect(adaptor, index, this, relaySlot));
        return true;
    }
    return false;
}

void TrayClickPoint::release() {
    for (const QMetaObject::Connection& relay : relays_)
        QObject::disconnect(relay);
    relays_.clear();
    if (connectionName_.isEmpty()) return;
    QDBusConnection connection(connectionName_);
    // Qt's item gets its place back, unless it took it already (an icon shown anew).
    if (connection.isConnected() && connection.objectRegisteredAt(itemPath) == this) {
        connection.unregisterObject(itemPath);
        // The guarded pointer is null once the item has been destroyed; the path then simply stays
        // free.
        if (item_) connection.registerObject(itemPath, item_);
    }
    connectionName_.clear();
}

void TrayClickPoint::relay() {
    // sender() and senderSignalIndex() mean something only while a signal is calling this slot, so
    // a plain call ends here.
    if (!adaptor_ || sender() != adaptor_) return;
    const QMetaMethod signal = adaptor_->metaObject()->method(senderSignalIndex());
    const QString name = QString::fromLatin1(signal.name());
    QDBusMessage message = QDBusMessage::createSignal(itemPath, itemInterface, name);
    // The one signal with an argument carries the new status.
    if (name == QStringLiteral("NewStatus")) message << adaptor_->property("Status").toString();
    QDBusConnection(connectionName_).send(message);
}

// Gives the adaptor's interface XML without the enclosing node element, which handleMessage() adds
// for an Introspect call.
QString TrayClickPoint::introspect(const QString&) const {
    if (!adaptor_) return {};
    const QMetaObject* meta = adaptor_->metaObject();
    const int at = meta->indexOfClassInfo("D-Bus Introspection");
    return at < 0 ? QString() : QString::fromUtf8(meta->classInfo(at).value());
}

// True tells QtDBus that the call has been answered here; false makes it send the caller an error
// reply.
bool TrayClickPoint::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (!adaptor_ || message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (interface == propertiesInterface) {
        if (member == QStringLiteral("GetAll")) {
            connection.send(message.createReply(QVariant::fromValue(allProperties(adaptor_))));
            return true;
        }
        if (member == QStringLiteral("Get") && arguments.size() == 2) {
            const QVariant value = adaptor_->property(arguments[1].toString().toLatin1().constData());
            if (!value.isValid()) return false;
            // The reply to Get has to be a D-Bus variant, hence the QDBusVariant around the bare
            // value.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        return false;
    }
    if (interface == introspectableInterface && member == QStringLiteral("Introspect")) {
        connection.send(message.createReply(QStringLiteral("<node>") + introspect(message.path()) +
                                            QStringLiteral("</node>")));
        return true;
    }
    // D-Bus allows a method call without an interface; such a call is taken as meant for the item.
    if (!interface.isEmpty() && interface != itemInterface) return false;
    if (member == QStringLiteral("Activate") && arguments.size() == 2) {
        // The reply goes out first, so the host doesn't wait while the connected slots run.
        connection.send(message.createReply());
        // A host's (0, 0) for "no place" is the null point as it stands.
        emit activated(QPoint(arguments[0].toInt(), arguments[1].toInt()));
        return true;
    }
    if (!invoke(adaptor_, member, arguments)) return false;
    connection.send(message.createReply());
    return true;
}

} // namespace kestrane::ui

/*
 * Unmounts one volume, or all mounted volumes of its disk followed by the disk's own removal. Both
 * operations open a private bus connection, fetch UDisks2's objects in a single call and look for
 * the block mounted at the given path. When that finds no block, byTool() runs the command-line
 * tools that toolSteps() plans from the mount table. Success is an empty result and failure a
 * text; the first failing step ends the work, and volumes unmounted before it stay unmounted.
 */
#include "app/platform/VolumeEject.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/BlockDevices.h"
#include "platform/KernelFiles.h"
#include "platform/Mounts.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>
#include <algorithm>
#include <vector>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

using Interfaces = QMap<QString, QVariantMap>;
using Objects = QMap<QDBusObjectPath, Interfaces>;

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString partitionInterface = QStringLiteral("org.freedesktop.UDisks2.Partition");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString loopInterface = QStringLiteral("org.freedesktop.UDisks2.Loop");
// Unmounting waits for buffered writes to reach the disk.
constexpr int callTimeout = 300000;

// One connection for one operation, closed with it.
class Bus {
public:
    explicit Bus(const std::string& address) {
        // connectToBus() hands back the existing connection when a name is in use, so two
        // operations with the same name would share one and the first to finish would disconnect
        // it. The counter keeps the names apart; it needs no memory ordering, only distinct
        // numbers.
        static QAtomicInteger<int> counter;
        name_ = QStringLiteral("kestrane-eject-%1").arg(counter.fetchAndAddRelaxed(1));
        if (address.empty()) {
            connection_ = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_);
        } else {
            connection_ = QDBusConnection::connectToBus(QString::fromStdString(address), name_);
        }
    }
    ~Bus() { QDBusConnection::disconnectFromBus(name_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool isConnected() const { return connection_.isConnected(); }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Blocks the calling thread, for up to five minutes.
        return connection_.call(message, QDBus::Block, callTimeout);
    }

private:
    QString name_;
    QDBusConnection connection_{QString()};
};

// Forbids UDisks2 to ask the user for a password: an action that needs one fails with an error and
// doesn't wait on a dialog.
QVariantMap noInteraction() {
    return {{QStringLiteral("auth.no_user_interaction"), true}};
}

std::string describe(const QDBusMessage& reply) {
    const QString message = reply.errorMessage().trimmed();
    return (message.isEmpty() ? reply.errorName() : message).toStdString();
}

std::optional<Objects> managedObjects(Bus& bus, std::string& error) {
    // The static's initialiser runs once, on the first call, even when several threads arrive
    // together.
    static const bool registered = [] {
        qDBusRegisterMetaType<QVariantMap>();
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<Objects>();
        return true;
    }();
    (void)registered;
    const QDBusMessage reply =
        bus.call(QStringLiteral("/org/freedesktop/UDisks2"),
                 QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error = describe(reply);
        return std::nullopt;
    }
    // One reply maps the object paths to their interfaces and properties. Later lookups read this
    // snapshot, which doesn't change as volumes are unmounted.
    return qdbus_cast<Objects>(reply.arguments().constFirst());
}

// The mount points of a file system: byte strings with a closing NUL.
std::vector<std::string> mountPoints(const Interfaces& interfaces) {
    std::vector<std::string> points;
    const auto filesystem = interfaces.find(filesystemInterface);
    if (filesystem == interfaces.end()) return points;
    const QVariant value = filesystem->value(QStringLiteral("MountPoints"));
    QList<QByteArray> listed;
    // QtDBus leaves a nested array inside a variant in its wire form, a QDBusArgument, which has
    // to be unpacked with qdbus_cast; a value that is already a list is taken directly.
    if (value.canConvert<QDBusArgument>())
        listed = qdbus_cast<QList<QByteArray>>(value);
    else
        listed = value.value<QList<QByteArray>>();
    for (QByteArray point : listed) {
        // With the NUL left on, "/media/stick" would not equal the path that blockAt() compares it
        // with.
        while (point.endsWith('\0'))
            point.chop(1);
        points.push_back(point.toStdString());
    }
    return points;
}

// UDisks2 writes "/" where a property refers to no object. That, a missing interface and a missing
// property all come back empty, so callers have one case to test.
QString objectProperty(const Interfaces& interfaces, const QString& interface, const char* name) {
    const auto found = interfaces.find(interface);
    if (found == interfaces.end()) return {};
    const QString path = found->value(QString::fromLatin1(name)).value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

bool boolProperty(const Interfaces& interfaces, const QString& interface, const char* name) {
    const auto found = interfaces.find(interface);
    return found != interfaces.end() && found->value(QString::fromLatin1(name)).toBool();
}

// The block object that has the mount point among its file system's mount points.
std::optional<QDBusObjectPath> blockAt(const Objects& objects, const fs::path& mountPoint) {
    // Paths are compared as text: "/media/stick/" doesn't find a volume mounted at "/media/stick".
    for (auto object = objects.begin(); object != objects.end(); ++object)
        for (const auto& point : mountPoints(object.value()))
            if (point == mountPoint.string()) return object.key();
    return std::nullopt;
}

std::optional<std::string> unmount(Bus& bus, const QDBusObjectPath& block) {
    const QDBusMessage reply =
        bus.call(block.path(), filesystemInterface, QStringLiteral("Unmount"), {noInteraction()});
    if (reply.type() == QDBusMessage::ErrorMessage) return describe(reply);
    return std::nullopt;
}

} // namespace

VolumeEject::VolumeEject() : VolumeEject(Places{}) {}

VolumeEject::VolumeEject(Places places) : places_(std::move(places)) {}

std::optional<std::string> VolumeEject::volumeOnly(const fs::path& mountPoint) const {
    Bus bus(places_.busAddress);
    std::string error;
    const auto objects = bus.isConnected() ? managedObjects(bus, error) : std::nullopt;
    const auto block = objects ? blockAt(*objects, mountPoint) : std::nullopt;
    if (!block) return byTool(mountPoint, false);
    // A refusal by UDisks2 is final; the tools are not tried after it.
    return unmount(bus, *block);
}

std::optional<std::string> VolumeEject::wholeDisk(const fs::path& mountPoint) const {
    Bus bus(places_.busAddress);
    std::string error;
    const auto objects = bus.isConnected() ? managedObjects(bus, error) : std::nullopt;
    const auto block = objects ? blockAt(*objects, mountPoint) : std::nullopt;
    if (!block) return byTool(mountPoint, true);

    const Interfaces& interfaces = (*objects)[*block];
    const QString drive = objectProperty(interfaces, blockInterface, "Drive");
    // Without a drive (a disk image) the disk is the partition table's block, or the block itself.
    QString root = objectProperty(interfaces, partitionInterface, "Table");
    if (root.isEmpty()) root = block->path();
    // With a drive, the blocks that name the same drive belong together. Without one the partition
    // table decides: for loop0p1 the root is loop0, and loop0p2 belongs because its Table is loop0
    // too.
    auto belongs = [&](const QDBusObjectPath& path, const Interfaces& other) {
        if (!drive.isEmpty()) return objectProperty(other, blockInterface, "Drive") == drive;
        return path.path() == root || objectProperty(other, partitionInterface, "Table") == root;
    };

    // The volume itself first, then the others of its disk.
    if (auto failed = unmount(bus, *block)) return failed;
    for (auto object = objects->begin(); object != objects->end(); ++object) {
        // The snapshot still lists the first volume as mounted, and unmounting it a second time
        // would fail.
        if (object.key() == *block || !belongs(object.key(), object.value())) continue;
        if (mountPoints(object.value()).empty()) continue;
        // A volume that is still busy stops the work here, before its drive is switched off.
        if (auto failed = unmount(bus, object.key())) return failed;
    }

    // A fresh message has the invalid type, not the error type. A drive that offers neither action
    // below therefore passes the final check, and its unmounted volumes count as success.
    QDBusMessage reply;
    if (!drive.isEmpty()) {
        // For a drive absent from the snapshot operator[] adds an empty entry; both properties
        // then read as false and no call is made.
        const Interfaces& driveInterfaces = (*objects)[QDBusObjectPath(drive)];
        if (boolProperty(driveInterfaces, driveInterface, "CanPowerOff"))
            reply = bus.call(drive, driveInterface, QStringLiteral("PowerOff"), {noInteraction()});
        else if (boolProperty(driveInterfaces, driveInterface, "Ejectable"))
            reply = bus.call(drive, driveInterface, QStringLiteral("Eject"), {noInteraction()});
    } else if ((*objects)[QDBusObjectPath(root)].contains(loopInterface)) {
        reply = bus.call(root, loopInterface, QStringLiteral("Delete"), {noInteraction()});
    }
    if (reply.type() == QDBusMessage::ErrorMessage) return describe(reply);
    return std::nullopt;
}

// Nothing means that the mount table could not be read, an empty list that there is nothing to do,
// and otherwise the commands are in the order in which they must run.
std::optional<std::vector<ToolCommand>> VolumeEject::toolSteps(const fs::path& mountPoint,
                                                               bool wholeDisk) const {
    const auto table = KernelFiles::text(places_.mountinfo, std::size_t{16} << 20);
    if (!table) return std::nullopt;
    const std::vector<Mounts::Mount> mounts = Mounts::parse(*table);
    // Searched from the end, because a later mount on the same point covers the earlier one.
    const auto own = std::find_if(mounts.rbegin(), mounts.rend(), [&](const Mounts::Mount& mount) {
        return mount.mountPoint == mountPoint.string();
    });
    // Gone meanwhile: nothing left to unmount.
    if (own == mounts.rend()) return std::vector<ToolCommand>{};

    // FUSE types such as "fuse.sshfs" and "fuseblk" go through fusermount, the others through
    // umount. The "--" keeps a mount point that begins with a dash from being read as an option.
    auto unmountOf = [&](const Mounts::Mount& mount) {
        const bool fuse = mount.type.starts_with("fuse");
        return ToolCommand{.executable = fuse ? places_.fusermount : places_.umount,
                           .arguments = fuse ? std::vector<std::string>{"-u", "--", mount.mountPoint}
                                             : std::vector<std::string>{"--", mount.mountPoint},
                           .systemChanging = true};
    };
    const BlockDevices devices(places_.sys);
    // A share or a file system of no known disk goes alone.
    const auto disk = wholeDisk ? devices.wholeDisk(own->device) : std::nullopt;
    if (!disk) return std::vector<ToolCommand>{unmountOf(*own)};

    std::vector<ToolCommand> steps;
    // Going from the last mount to the first takes a nested one before its parent: /mnt/a, mounted
    // after /mnt, is unmounted before it.
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount)
        if (devices.wholeDisk(mount->device) == disk) steps.push_back(unmountOf(*mount));
    // Detaching comes last, once the mounts that use the loop device are gone. A disk named loop0
    // gives /dev/loop0.
    if (devices.isDiskImage(*disk))
        steps.push_back({.executable = places_.losetup,
                         .arguments = {"--detach", "/dev/" + *disk},
                         .systemChanging = true});
    return steps;
}

std::optional<std::string> VolumeEject::byTool(const fs::path& mountPoint, bool wholeDisk) const {
    const auto steps = toolSteps(mountPoint, wholeDisk);
    // Without the table nothing shows the volume is gone, so it was not ejected.
    if (!steps) return std::string("Die Liste der eingehängten Volumes ist nicht lesbar");
    // An empty list skips the loop and reports success, since the volume is already gone.
    for (const ToolCommand& step : *steps) {
        const auto result = ToolProcess(step, true).run(std::chrono::seconds(120));
        if (result.succeeded()) continue;
        // A tool that did not start has no output or exit code of its own, so the launch error is
        // the answer.
        if (result.ending.kind == ToolProcess::Ending::Kind::notStarted) return result.ending.launchError;
        const std::string output = UnicodeText::trimmed(result.text());
        // The tool's own message is preferred; a silent failure with code 32 reads "exit 32".
        return output.empty() ? std::string("exit ") + std::to_string(result.ending.exitCode) : output;
    }
    return std::nullopt;
}

} // namespace kestrane::ui

/*
 * Writes a window's type, states, bundle mark and shapes to the X server as raw xcb requests, and
 * reads them back. Each call first asks Qt for its xcb connection and gives up when there is none,
 * as on another platform. Writing and reading share the same name tables, so a role that was
 * applied can be recognised again by comparing atoms. Nothing is cached here: names are interned
 * anew and each read is a round trip to the server. Shape writes scale window coordinates to
 * device pixels, while shape reads return the server's numbers as they are.
 */
#include "app/platform/WindowRoles.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace kestrane::ui {

namespace {

// The connection belongs to Qt and must not be closed by callers. It is null when the application
// object is missing or is no QGuiApplication, and when Qt runs on a platform other than X11.
xcb_connection_t* connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's reply. The 0 for only_if_exists makes the server create an unknown name,
// so XCB_ATOM_NONE means the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    // xcb allocates replies with malloc and leaves them to the caller, so the atom is copied out
    // first.
    std::free(reply);
    return found;
}

const char* typeName(WindowRoles::Type type) {
    switch (type) {
    case WindowRoles::Type::normal:
        return "_NET_WM_WINDOW_TYPE_NORMAL";
    case WindowRoles::Type::dock:
        return "_NET_WM_WINDOW_TYPE_DOCK";
    case WindowRoles::Type::desktop:
        return "_NET_WM_WINDOW_TYPE_DESKTOP";
    case WindowRoles::Type::utility:
        return "_NET_WM_WINDOW_TYPE_UTILITY";
    case WindowRoles::Type::notification:
        return "_NET_WM_WINDOW_TYPE_NOTIFICATION";
    }
    // Reached only by a value outside the enumeration; it is then treated as a normal window.
    return "_NET_WM_WINDOW_TYPE_NORMAL";
}

// Used in both directions: apply turns flags into atoms, read turns atoms into flags. A state
// missing here would be neither written nor recognised.
constexpr std::pair<WindowRoles::State, const char*> stateNames[] = {
    {WindowRoles::keepAbove, "_NET_WM_STATE_ABOVE"},
    {WindowRoles::keepBelow, "_NET_WM_STATE_BELOW"},
    {WindowRoles::sticky, "_NET_WM_STATE_STICKY"},
    {WindowRoles::skipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
    {WindowRoles::skipPager, "_NET_WM_STATE_SKIP_PAGER"},
};

// The candidates read tries, since typeName only maps from type to name. A new Type has to be
// added here too, or read reports it as normal.
constexpr WindowRoles::Type types[] = {WindowRoles::Type::normal, WindowRoles::Type::dock,
                                       WindowRoles::Type::desktop, WindowRoles::Type::utility,
                                       WindowRoles::Type::notification};

// A property's whole value (at most 1024 units), or none.
xcb_get_property_reply_t* property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type) {
    if (name == XCB_ATOM_NONE) return nullptr;
    // Offset and length count 32-bit units, so 1024 means up to 4096 bytes. The 0 after the
    // connection keeps the property on the window after reading.
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
    // The server answers for an unset property with a reply of type None, not with an error.
    // Turning that into null gives callers one case to test; any other reply is theirs to free.
    if (reply != nullptr && reply->type == XCB_ATOM_NONE) {
        std::free(reply);
        return nullptr;
    }
    return reply;
}

// Accepts null, so the result of property can be passed straight in. The reply stays the caller's
// to free.
std::vector<xcb_atom_t> atoms(xcb_get_property_reply_t* reply) {
    std::vector<xcb_atom_t> found;
    if (reply == nullptr || reply->format != 32) return found;
    // The length is in bytes: 8 bytes give 2 atoms.
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / sizeof(xcb_atom_t);
    found.resize(count);
    if (count > 0) std::memcpy(found.data(), xcb_get_property_value(reply), count * sizeof(xcb_atom_t));
    return found;
}

} // namespace

bool WindowRoles::apply(QWindow& window, const Role& role) {
    xcb_connection_t* c = connection();
    if (c == nullptr) return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t atomType = XCB_ATOM_ATOM;
    const xcb_atom_t type = atom(c, typeName(role.type));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_WINDOW_TYPE"), atomType, 32, 1, &type);
    // The toolkit adds its own states to this list when it maps the window and keeps ours.
    std::vector<xcb_atom_t> states;
    // With keepAbove and skipPager set, states is 1 + 16 = 17 and the list gets the ABOVE and
    // SKIP_PAGER atoms.
    for (const auto& [state, name] : stateNames)
        if ((role.states & state) != 0) states.push_back(atom(c, name));
    const xcb_atom_t stateAtom = atom(c, "_NET_WM_STATE");
    // The property is replaced as a whole, so with no states left it is removed and states from an
    // earlier call do not linger.
    if (states.empty())
        xcb_delete_property(c, id, stateAtom);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, stateAtom, atomType, 32,
                            static_cast<uint32_t>(states.size()), states.data());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    if ((role.states & sticky) != 0) {
        // In the window manager specification this value stands for all desktops instead of a
        // desktop's index.
        const uint32_t everyDesktop = 0xFFFFFFFF;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    }
    // The text is stored with its length and without a terminating zero. Without an identifier an
    // earlier mark is taken off.
    const xcb_atom_t mark = atom(c, bundleProperty);
    if (role.bundleID)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, mark, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(role.bundleID->size()), role.bundleID->data());
    else
        xcb_delete_property(c, id, mark);
    // xcb only queues requests; without the flush they could stay in the buffer while the window
    // is already being shown.
    xcb_flush(c);
    return true;
}

namespace {

// Shapes are set in device pixels: at a ratio of 2, a rectangle at 10,5 sized 30 x 20 becomes
// 20,10 sized 60 x 40.
bool setShape(QWindow& window, xcb_shape_kind_t kind, const std::vector<QRect>& rectangles) {
    xcb_connection_t* c = connection();
    if (c == nullptr) return false;
    const double scale = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> native;
    for (const QRect& r : rectangles) {
        // Besides having no effect on the shape, a negative width or height would turn into a huge
        // one in the unsigned cast.
        if (r.isEmpty()) continue;
        native.push_back({static_cast<int16_t>(r.x() * scale), static_cast<int16_t>(r.y() * scale),
                          static_cast<uint16_t>(r.width() * scale),
                          static_cast<uint16_t>(r.height() * scale)});
    }
    // SO_SET replaces the former shape, so an empty list leaves an empty shape rather than none.
    // UNSORTED promises the server no order, which lets callers pass rectangles as they come.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0,
                         static_cast<uint32_t>(native.size()), native.data());
    xcb_flush(c);
    return true;
}

// The rectangles are in device pixels and are not divided by the pixel ratio, so on a scaled
// screen they differ from those given to setShape.
std::optional<std::vector<QRect>> shapeOf(unsigned long window, xcb_shape_kind_t kind) {
    xcb_connection_t* c = connection();
    if (c == nullptr) return std::nullopt;
    auto* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(window), kind), nullptr);
    if (reply == nullptr) return std::nullopt;
    std::vector<QRect> found;
    // This points into the reply, so the rectangles are copied before it is freed.
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        found.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    std::free(reply);
    return found;
}

} // namespace

bool WindowRoles::setInputShape(QWindow& window, const std::vector<QRect>& rectangles) {
    return setShape(window, XCB_SHAPE_SK_INPUT, rectangles);
}

bool WindowRoles::setBoundingShape(QWindow& window, const std::optional<std::vector<QRect>>& rectangles) {
    if (rectangles) return setShape(window, XCB_SHAPE_SK_BOUNDING, *rectangles);
    xcb_connection_t* c = connection();
    if (c == nullptr) return false;
    // A mask of None removes the shape altogether. An empty rectangle list would do the opposite
    // and leave nothing of the window visible.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, static_cast<xcb_window_t>(window.winId()), 0,
                   0, XCB_NONE);
    xcb_flush(c);
    return true;
}

std::vector<QRect> WindowRoles::rectanglesOf(const QPainterPath& outline) {
    // The curves are flattened to a polygon with whole-number corners, which the region splits
    // into rectangles that do not overlap. The region is a named variable because both iterators
    // below point into it.
    const QRegion region(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
    return {region.begin(), region.end()};
}

bool WindowRoles::hasCompositor() {
    xcb_connection_t* c = connection();
    if (c == nullptr) return false;
    // The default screen's number, as the connection was opened from the display's name.
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        // Only a dot after the last colon starts a screen number: ":0.1" gives 1, while in
        // "host.example:0" the text after the dot still holds a colon and the screen stays 0.
        if (const char* dot = std::strrchr(display, '.'); dot != nullptr && std::strchr(dot, ':') == nullptr)
            screen = std::atoi(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t selection = atom(c, name.c_str());
    if (selection == XCB_ATOM_NONE) return false;
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (reply == nullptr) return false;
    // The selection's name can exist without a compositor, as asking for the atom creates it; only
    // an owner shows that one is running.
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

std::optional<WindowRoles::Role> WindowRoles::read(unsigned long window) {
    xcb_connection_t* c = connection();
    if (c == nullptr) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window);
    Role role;
    auto* type = property(c, id, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    // A null reply alone is no failure, since a window may have no type; a connection in error
    // ends the read.
    if (type == nullptr && xcb_connection_has_error(c) != 0) return std::nullopt;
    const std::vector<xcb_atom_t> typeAtoms = atoms(type);
    std::free(type);
    // Only the first atom counts, as that is the one the window's owner prefers. A type not in the
    // table leaves the default, normal.
    if (!typeAtoms.empty())
        for (Type candidate : types)
            if (atom(c, typeName(candidate)) == typeAtoms.front()) role.type = candidate;
    auto* state = property(c, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    const std::vector<xcb_atom_t> stateAtoms = atoms(state);
    std::free(state);
    // Atoms without a table entry, such as states added by the toolkit or window manager, are
    // skipped.
    for (const auto& [flag, name] : stateNames)
        for (xcb_atom_t held : stateAtoms)
            if (held == atom(c, name)) role.states |= flag;
    if (auto* mark = property(c, id, atom(c, bundleProperty), XCB_ATOM_STRING)) {
        // The value has no terminating zero, so the string is built from pointer and length.
        if (mark->format == 8)
            role.bundleID.emplace(static_cast<const char*>(xcb_get_property_value(mark)),
                                  static_cast<std::size_t>(xcb_get_property_value_length(mark)));
        std::free(mark);
    }
    return role;
}

std::optional<std::vector<QRect>> WindowRoles::inputShape(unsigned long window) {
    return shapeOf(window, XCB_SHAPE_SK_INPUT);
}

std::optional<std::vector<QRect>> WindowRoles::boundingShape(unsigned long window) {
    return shapeOf(window, XCB_SHAPE_SK_BOUNDING);
}

} // namespace kestrane::ui

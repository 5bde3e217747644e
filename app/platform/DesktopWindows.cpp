/*
 * Talks to the X server over its own xcb connection, turning root-window property changes into Qt
 * signals and answering queries about windows and their processes. The constructor connects,
 * resolves the atoms used everywhere else, subscribes to the root and only then starts the socket
 * notifier that drives readEvents. Queries send requests, collect replies by cookie and decode
 * them through cardinals; a window that vanishes in between yields a null reply and is skipped.
 * Since waiting for a reply can also pull notices into xcb's queue, each query schedules
 * readEvents on leaving.
 */
#include "app/platform/DesktopWindows.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace kestrane::ui {

namespace {

// A reply freed with the C library's free, as xcb allocates it.
template <class T> struct XcbReply {
    T* value = nullptr;
    explicit XcbReply(T* reply) : value(reply) {}
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    // Empties the source, so exactly one of the two wrappers frees the reply.
    XcbReply(XcbReply&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    ~XcbReply() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

using PropertyXcbReply = XcbReply<xcb_get_property_reply_t>;

// The null error argument makes a failed request show up only as a null reply, which callers test
// for.
PropertyXcbReply windowProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return PropertyXcbReply(xcb_get_property_reply(c, cookie, nullptr));
}

// The 32-bit items of a property; empty when it is absent or of another format.
std::vector<std::uint32_t> cardinals(const PropertyXcbReply& reply) {
    std::vector<std::uint32_t> found;
    // An absent property comes back as a valid reply with format 0, so this check covers it as
    // well as wrongly typed ones.
    if (!reply || reply->format != 32) return found;
    // The length is in bytes: 12 bytes of format 32 make 3 items.
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.value)) / 4;
    found.resize(count);
    if (count > 0) std::memcpy(found.data(), xcb_get_property_value(reply.value), count * 4);
    return found;
}

// Only sends the request; the reply is claimed later through the cookie. `units` caps the answer
// in 4-byte steps, so 1 fetches a single item, and a longer value is cut there. The 0 after the
// connection leaves the property in place after reading.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, unsigned name,
                                      std::uint32_t units) {
    return xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
}

} // namespace

DesktopWindows::DesktopWindows(QObject* parent) : QObject(parent) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    int screen = 0;
    connection_ = xcb_connect(display, &screen);
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected. Nulling the pointer afterwards keeps isConnected false and the destructor from
    // disconnecting twice.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // DISPLAY may name a screen, as in ":0.1"; the iterator starts at screen 0 and is stepped to
    // that one.
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    // root_ stays 0 here, so isConnected is false although the connection is open; the destructor
    // closes it.
    if (it.rem == 0) return;
    root_ = it.data->root;
    activeAtom_ = atom("_NET_ACTIVE_WINDOW");
    clientsAtom_ = atom("_NET_CLIENT_LIST");
    stackingAtom_ = atom("_NET_CLIENT_LIST_STACKING");
    desktopAtom_ = atom("_NET_CURRENT_DESKTOP");
    pidAtom_ = atom("_NET_WM_PID");
    opacityAtom_ = atom("_NET_WM_WINDOW_OPACITY");
    typeAtom_ = atom("_NET_WM_WINDOW_TYPE");
    stateAtom_ = atom("_NET_WM_STATE");
    aboveAtom_ = atom("_NET_WM_STATE_ABOVE");
    bundleAtom_ = atom("_KESTRANE_BUNDLE_ID");
    for (const char* name :
         {"_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
          "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_NOTIFICATION"})
        topTypes_.push_back(atom(name));
    dockType_ = atom("_NET_WM_WINDOW_TYPE_DOCK");
    desktopType_ = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    // Property changes of the root window tell of a new active window, client list or desktop.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // xcb buffers requests; without the flush the subscription could sit unsent until a later
    // call.
    xcb_flush(connection_);
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DesktopWindows::readEvents);
}

DesktopWindows::~DesktopWindows() {
    // The notifier goes first because disconnecting closes the descriptor it watches.
    notifier_.reset();
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

// Waits for one round trip. The 0 passed to the request creates a name the server doesn't know
// yet, so the number still matches if a window manager starts using it later. Returns 0 on
// failure.
unsigned DesktopWindows::atom(const char* name) {
    XcbReply reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : 0;
}

void DesktopWindows::readEvents() {
    bool active = false;
    bool clients = false;
    bool desktop = false;
    // Empties the whole queue, since the notifier reports new bytes on the socket, not events xcb
    // has already read.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client; masking it off treats both kinds alike.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
            active = active || notice->atom == activeAtom_;
            clients = clients || notice->atom == clientsAtom_;
            desktop = desktop || notice->atom == desktopAtom_;
        }
        std::free(event);
    }
    // Signals wait until the queue is empty, so a burst is merged: three client-list notices and
    // one active-window notice give one frontChanged, one clientsChanged and one activeChanged.
    if (active || clients) emit frontChanged();
    if (clients) emit clientsChanged();
    if (active) emit activeChanged();
    if (desktop) emit desktopChanged();
}

// Const because the const queries call it. The queued call runs in this object's thread, whichever
// thread asked, and is dropped if the object is destroyed first.
void DesktopWindows::readEventsLater() const {
    auto* self = const_cast<DesktopWindows*>(this);
    QMetaObject::invokeMethod(
        self, [self] { self->readEvents(); }, Qt::QueuedConnection);
}

std::optional<pid_t> DesktopWindows::activeProcess() {
    if (!isConnected()) return std::nullopt;
    // Runs on every later return, after the replies have been read.
    const auto fetchNotices = qScopeGuard([this] { readEventsLater(); });
    const auto active =
        cardinals(windowProperty(connection_, askProperty(connection_, root_, activeAtom_, 1)));
    // Window 0 is how a window manager says that nothing is active.
    if (active.empty() || active[0] == 0) return std::nullopt;
    const auto pid = cardinals(windowProperty(connection_, askProperty(connection_, active[0], pidAtom_, 1)));
    if (pid.empty() || pid[0] == 0) return std::nullopt;
    return static_cast<pid_t>(pid[0]);
}

std::vector<std::int32_t> DesktopWindows::clientProcesses() const {
    std::vector<std::int32_t> pids;
    if (!isConnected()) return pids;
    const auto fetchNotices = qScopeGuard([this] { readEventsLater(); });
    const auto clients =
        cardinals(windowProperty(connection_, askProperty(connection_, root_, clientsAtom_, 65536)));
    std::vector<xcb_get_property_cookie_t> asked;
    asked.reserve(clients.size());
    // All requests go out before the first reply is awaited, so the wait is about one round trip
    // rather than one per window.
    for (std::uint32_t window : clients)
        asked.push_back(askProperty(connection_, window, pidAtom_, 1));
    for (const auto& cookie : asked)
        if (const auto pid = cardinals(windowProperty(connection_, cookie)); !pid.empty() && pid[0] > 0)
            pids.push_back(static_cast<std::int32_t>(pid[0]));
    // unique drops only neighbouring repeats, hence the sort: 7, 3, 7 becomes 3, 7.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

std::vector<DesktopWindows::Stacked> DesktopWindows::stacking() const {
    std::vector<Stacked> found;
    if (!isConnected()) return found;
    const auto fetchNotices = qScopeGuard([this] { readEventsLater(); });
    xcb_connection_t* c = connection_;
    const auto treeCookie = xcb_query_tree(c, root_);
    const auto stackingCookie = askProperty(c, root_, stackingAtom_, 65536);
    XcbReply tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    const auto managed = cardinals(windowProperty(c, stackingCookie));

    // Topmost first: the override-redirect windows lie above every managed one.
    std::vector<std::uint32_t> candidates;
    // Runs parallel to candidates: entry i tells whether window i came from the root's children or
    // the managed list.
    std::vector<bool> overrides;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.value);
        // The server lists children bottom to top, so they are walked backwards.
        for (int i = xcb_query_tree_children_length(tree.value) - 1; i >= 0; --i) {
            candidates.push_back(children[i]);
            overrides.push_back(true);
        }
    }
    for (auto window = managed.rbegin(); window != managed.rend(); ++window) {
        candidates.push_back(*window);
        overrides.push_back(false);
    }

    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t place;
        xcb_get_property_cookie_t pid, opacity, type, state, bundle;
    };
    std::vector<Asked> asked;
    asked.reserve(candidates.size());
    for (std::uint32_t window : candidates)
        asked.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                         xcb_translate_coordinates(c, window, root_, 0, 0),
                         askProperty(c, window, pidAtom_, 1), askProperty(c, window, opacityAtom_, 1),
                         askProperty(c, window, typeAtom_, 32), askProperty(c, window, stateAtom_, 32),
                         askProperty(c, window, bundleAtom_, 64)});
    found.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Asked& a = asked[i];
        // All eight replies are claimed before any `continue`; an unclaimed one would stay in the
        // connection's memory.
        XcbReply attributes(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        XcbReply geometry(xcb_get_geometry_reply(c, a.geometry, nullptr));
        XcbReply place(xcb_translate_coordinates_reply(c, a.place, nullptr));
        const auto pid = cardinals(windowProperty(c, a.pid));
        const auto opacity = cardinals(windowProperty(c, a.opacity));
        const auto type = cardinals(windowProperty(c, a.type));
        const auto state = cardinals(windowProperty(c, a.state));
        const PropertyXcbReply bundle = windowProperty(c, a.bundle);
        const bool overrideRedirect = overrides[i];
        // The root's plain children are the window manager's frames; only override-redirect ones
        // stand for windows of their own.
        if (!attributes || !geometry || !place) continue;
        // A managed window without a frame is itself a root child; dropping it here leaves just
        // its entry from the managed list.
        if (overrideRedirect && attributes->override_redirect == 0) continue;
        Stacked window;
        window.id = candidates[i];
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (!window.viewable) continue;
        if (!type.empty() && type.front() == desktopType_) continue;
        // Geometry gives a position relative to the parent, often a frame, so the origin comes
        // from translating the window's 0,0 to root coordinates.
        window.frame = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        if (!pid.empty()) window.pid = static_cast<std::int32_t>(pid[0]);
        // The full 32-bit range maps to 0 to 1: 0x7fffffff gives about 0.5.
        if (!opacity.empty()) window.opacity = static_cast<double>(opacity[0]) / 0xffffffffU;
        const bool top = std::any_of(type.begin(), type.end(), [&](std::uint32_t t) {
            return std::find(topTypes_.begin(), topTypes_.end(), t) != topTypes_.end();
        });
        const bool dock = std::find(type.begin(), type.end(), dockType_) != type.end();
        const bool above = std::find(state.begin(), state.end(), aboveAtom_) != state.end();
        // The first match wins: a dock that is also kept above gets 25, not 3.
        window.layer = overrideRedirect || top ? 101 : dock ? 25 : above ? 3 : 0;
        // The value is raw bytes without a terminator, so its length bounds the copy; the request
        // capped it at 64 units, or 256 bytes.
        if (bundle && bundle->format == 8 && xcb_get_property_value_length(bundle.value) > 0)
            window.bundleID =
                std::string(static_cast<const char*>(xcb_get_property_value(bundle.value)),
                            static_cast<std::size_t>(xcb_get_property_value_length(bundle.value)));
        found.push_back(std::move(window));
    }
    return found;
}

} // namespace kestrane::ui

// Drops a file onto an X window the way a file manager does (the XDND protocol, version 5), so a
// test can deliver the window system's own drop event. Usage: kvn_xdnd_drop WINDOW FILE. Exit
// status 0 when the target took the drop and said it finished.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* dpy = nullptr;
Window source = 0, target = 0;

Atom atom(const char* name) {
    return XInternAtom(dpy, name, False);
}

void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
}

// The next event matching TYPE (a client message's name, or the selection request), waiting up to
// ten seconds.
bool waitFor(XEvent& e, int type, const char* message = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &e);
            if (e.type == type && (!message || e.xclient.message_type == atom(message)))
                return true;
            if (e.type == SelectionRequest && type != SelectionRequest) {
                fprintf(stderr, "kvn_xdnd_drop: unexpected selection request\n");
            }
        }
        struct timespec t = {0, 10 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kvn_xdnd_drop WINDOW FILE\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "kvn_xdnd_drop: no display\n");
        return 1;
    }
    target = Window(strtoul(argv[1], nullptr, 0));
    const std::string uri = std::string("file://") + argv[2] + "\r\n";
    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, atom("XdndSelection"), source, CurrentTime);
    const Atom uriList = atom("text/uri-list");

    // Enter (version 5, one offered type), a position in the window's middle, then the drop.
    send("XdndEnter", 5L << 24, long(uriList), 0, 0);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, target, &wa);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), wa.width / 2, wa.height / 2, &rx,
                          &ry, &child);
    send("XdndPosition", 0, (long(rx) << 16) | ry, CurrentTime, long(atom("XdndActionCopy")));
    XEvent e{};
    if (!waitFor(e, ClientMessage, "XdndStatus") || !(e.xclient.data.l[1] & 1)) {
        fprintf(stderr, "kvn_xdnd_drop: the window does not accept the drop\n");
        return 1;
    }
    send("XdndDrop", 0, CurrentTime, 0, 0);
    // The target asks for the file list, then says it is done.
    if (!waitFor(e, SelectionRequest)) {
        fprintf(stderr, "kvn_xdnd_drop: the window never asked for the file\n");
        return 1;
    }
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uri.data()), int(uri.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = r.property;
    reply.xselection.time = r.time;
    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
    if (!waitFor(e, ClientMessage, "XdndFinished")) {
        fprintf(stderr, "kvn_xdnd_drop: the window never finished the drop\n");
        return 1;
    }
    XCloseDisplay(dpy);
    return 0;
}

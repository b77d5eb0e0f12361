// A drag-and-drop source for the X11 tests: drops one file onto a window the
// way a file manager does (XDND version 5, "text/uri-list"), then either waits
// for the drop to be finished or, with --vanish, exits the moment the target
// has the file's name, as a file manager that closes right after a drop.
//   kbl-test-xdnd-drop WINDOW_ID PATH [--vanish]
// Exit status: 0 when the target took the file, 1 when it did not answer in
// time, 2 on bad arguments or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

Display *g_dpy;
Window g_source;

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void send_to(Window target, Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = g_dpy;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)g_source;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(g_dpy, target, False, NoEventMask, &ev);
    XFlush(g_dpy);
}

// The next event for the source window within the time left; 0 when none came.
int next_event(XEvent *ev, double until) {
    while (now_seconds() < until) {
        if (XPending(g_dpy)) {
            XNextEvent(g_dpy, ev);
            return 1;
        }
        timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s WINDOW_ID PATH [--vanish]\n", argv[0]);
        return 2;
    }
    Window target = (Window)strtoul(argv[1], nullptr, 0);
    const char *path = argv[2];
    int vanish = argc > 3 && strcmp(argv[3], "--vanish") == 0;
    g_dpy = XOpenDisplay(nullptr);
    if (!g_dpy || !target) return 2;

    Atom aware = XInternAtom(g_dpy, "XdndAware", False);
    Atom selection = XInternAtom(g_dpy, "XdndSelection", False);
    Atom enter = XInternAtom(g_dpy, "XdndEnter", False);
    Atom position = XInternAtom(g_dpy, "XdndPosition", False);
    Atom status = XInternAtom(g_dpy, "XdndStatus", False);
    Atom drop = XInternAtom(g_dpy, "XdndDrop", False);
    Atom finished = XInternAtom(g_dpy, "XdndFinished", False);
    Atom copy = XInternAtom(g_dpy, "XdndActionCopy", False);
    Atom uri_list = XInternAtom(g_dpy, "text/uri-list", False);

    g_source = XCreateSimpleWindow(g_dpy, DefaultRootWindow(g_dpy), 0, 0, 1, 1, 0, 0, 0);
    long version = 5;
    XChangeProperty(g_dpy, g_source, aware, XA_ATOM, 32, PropModeReplace, (unsigned char *)&version, 1);
    XSetSelectionOwner(g_dpy, selection, g_source, CurrentTime);

    // The pointer over the middle of the target, in root coordinates.
    XWindowAttributes attr;
    int rx = 0, ry = 0;
    Window child;
    if (XGetWindowAttributes(g_dpy, target, &attr))
        XTranslateCoordinates(g_dpy, target, DefaultRootWindow(g_dpy), attr.width / 2, attr.height / 2, &rx, &ry,
                              &child);

    double until = now_seconds() + 30;
    send_to(target, enter, 5L << 24, (long)uri_list, 0, 0);
    send_to(target, position, 0, ((long)rx << 16) | (ry & 0xffff), CurrentTime, (long)copy);
    XEvent ev;
    int accepted = 0;
    while (!accepted && next_event(&ev, until)) {
        if (ev.type == ClientMessage && ev.xclient.message_type == status) accepted = 1;
    }
    if (!accepted) {
        fprintf(stderr, "xdnd: the target did not answer the position\n");
        return 1;
    }
    send_to(target, drop, 0, CurrentTime, 0, 0);

    char uri[4200];
    snprintf(uri, sizeof uri, "file://%s\r\n", path);
    while (next_event(&ev, until)) {
        if (ev.type == SelectionRequest) {
            XSelectionRequestEvent *req = &ev.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = g_dpy;
            reply.xselection.requestor = req->requestor;
            reply.xselection.selection = req->selection;
            reply.xselection.target = req->target;
            reply.xselection.time = req->time;
            reply.xselection.property = None;
            if (req->target == uri_list && req->property != None) {
                XChangeProperty(g_dpy, req->requestor, req->property, uri_list, 8, PropModeReplace,
                                (unsigned char *)uri, (int)strlen(uri));
                reply.xselection.property = req->property;
            }
            XSendEvent(g_dpy, req->requestor, False, NoEventMask, &reply);
            if (vanish) {
                // Gone before the target can say it is done: its answer
                // goes to a window that no longer exists.
                XSync(g_dpy, False);
                XCloseDisplay(g_dpy);
                return 0;
            }
            XFlush(g_dpy);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
            XCloseDisplay(g_dpy);
            return 0;
        }
    }
    fprintf(stderr, "xdnd: the drop was not finished in time\n");
    return 1;
}

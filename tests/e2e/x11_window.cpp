#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Xlib reports a window that went away between two requests as an error; the caller sees a
// failed request instead of a program exit.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

X11Windows::X11Windows(const QByteArray &display)
{
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(display.constData());
}

X11Windows::~X11Windows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long X11Windows::findViewableWindow(qint64 pid)
{
    if (!m_display)
        return 0;
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes)
            || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success
            && data) {
            if (format == 32 && items == 1 && qint64(*reinterpret_cast<unsigned long *>(data)) == pid)
                found = children[i];
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

QRect X11Windows::geometry(unsigned long window)
{
    if (!m_display)
        return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y,
                               &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

QByteArray X11Windows::title(unsigned long window)
{
    if (!m_display)
        return {};
    const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QByteArray text;
    if (XGetWindowProperty(m_display, window, name, 0, 1024, False, utf8, &type, &format, &items,
                           &after, &data) == Success
        && data) {
        text = QByteArray(reinterpret_cast<const char *>(data), int(items));
        XFree(data);
    }
    return text;
}

bool X11Windows::acceptsDeleteRequest(unsigned long window)
{
    if (!m_display)
        return false;
    const Atom deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    Atom *protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(m_display, window, &protocols, &count))
        return false;
    bool listed = false;
    for (int i = 0; i < count; ++i)
        listed = listed || protocols[i] == deleteWindow;
    XFree(protocols);
    return listed;
}

bool X11Windows::sendDeleteRequest(unsigned long window)
{
    if (!m_display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
    return sent != 0;
}

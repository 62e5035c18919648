// The X side of a top-level window that another process owns: finding it, where it is, and the
// window manager's close request. Plain types only, so Xlib's macros stay in the .cpp file.
#pragma once

#include <QByteArray>
#include <QRect>

struct _XDisplay;

class X11Windows
{
public:
    explicit X11Windows(const QByteArray &display);
    ~X11Windows();
    X11Windows(const X11Windows &) = delete;
    X11Windows &operator=(const X11Windows &) = delete;

    bool connected() const { return m_display != nullptr; }

    // The viewable top-level window that process pid owns (_NET_WM_PID), 0 if none yet.
    unsigned long findViewableWindow(qint64 pid);
    // The window's inside, in screen coordinates.
    QRect geometry(unsigned long window);
    QByteArray title(unsigned long window);
    // Whether the window takes part in WM_DELETE_WINDOW (lists it in WM_PROTOCOLS).
    bool acceptsDeleteRequest(unsigned long window);
    // What a window manager sends when a person clicks the title bar's close button.
    bool sendDeleteRequest(unsigned long window);

private:
    _XDisplay *m_display = nullptr;
};

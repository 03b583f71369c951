#!/usr/bin/env python3
"""Holds the pointer of the X display in $DISPLAY for as long as that display runs.

    hold_pointer.py X Y

Parks the pointer at X,Y (in screen pixels) and grabs it, prints "held" once the grab is in
place, then waits for the display to end. Started by scripts/wine.sh beside the Xvfb on which
wine shows its virtual desktop for the window tests.

Why: every SendInput move of a test makes wine warp the X pointer, inside a brief pointer grab of
its own. That grab makes the X server send the desktop's owner (explorer.exe) a crossing event
that still carries the pointer's old position, and explorer.exe passes it on as a mouse move,
whenever it gets to it. Under load that is often after the test's own button-down at the new
position and before its button-up: the button under the pointer sees the pointer leave and
drops the click, and a dropped-down list selects the item under the old position. No user's
mouse does that. With the pointer held here, wine's grab fails and wine leaves the X pointer
where it is ("refusing to warp"), so X sends wine no pointer events at all, and the only mouse
input the programs get is the tests' own, in the order they sent it.

The pointer is parked outside the 1024 x 768 virtual desktop, on a strip of the X screen that
the desktop does not cover: a program that asks where the mouse is, once it has been still for a
moment (wine then asks the X server), finds it off the desktop, as if the user had moved it away.
"""
import ctypes
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: hold_pointer.py X Y")
    x, y = int(sys.argv[1]), int(sys.argv[2])
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                                 ctypes.c_int]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("hold_pointer.py: cannot open the display")
    root = x11.XDefaultRootWindow(display)
    x11.XWarpPointer(display, 0, root, 0, 0, 0, 0, x, y)
    grab_mode_async, grab_success = 1, 0
    # No events asked for: the grab is only there to keep everyone else's hands off the pointer.
    status = x11.XGrabPointer(display, root, False, 0, grab_mode_async, grab_mode_async, 0, 0, 0)
    if status != grab_success:
        sys.exit(f"hold_pointer.py: cannot grab the pointer (status {status})")
    x11.XSync(display, False)
    print("held", flush=True)
    sys.stdout.close()
    # No event ever comes; when the display ends, Xlib's I/O error handler ends this process.
    event = ctypes.create_string_buffer(256)  # an XEvent is 24 longs
    while True:
        x11.XNextEvent(display, event)


if __name__ == "__main__":
    main()

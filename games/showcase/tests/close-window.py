#!/usr/bin/env python3
"""Asks an X window to close as a window manager's close box does: a WM_DELETE_WINDOW client
message sent to the window (xdotool's windowclose destroys the window instead, which no
program takes for a close).
    close-window.py WINDOW_ID   (the display is $DISPLAY)"""
import ctypes
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import xdisplay  # noqa: E402

CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    # XEvent: 24 longs, of which the client message uses the front.
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def main():
    window = xdisplay.window_id("close-window.py WINDOW_ID", 1)
    x, display = xdisplay.open_display()
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    if not x.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(event)):
        sys.exit("the message was not sent")
    x.XFlush(display)
    x.XCloseDisplay(display)


main()

#!/usr/bin/env python3
"""Prints a digest of what an X window shows (its pixels as the display server holds them), or
"blank" while it shows one colour only, so that a test can wait until a window's picture
changes.
    window-picture.py WINDOW_ID   (the display is $DISPLAY)"""
import ctypes
import ctypes.util
import hashlib
import sys

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF


class XImage(ctypes.Structure):
    # The front of XImage, up to the pixel layout.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: window-picture.py WINDOW_ID")
    window = int(sys.argv[1], 0)
    name = ctypes.util.find_library("X11")
    if not name:
        sys.exit("libX11 is missing")
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
        [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = ctypes.c_ulong()
    left, top = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = (ctypes.c_uint() for _ in range(4))
    if not x.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(left),
                          ctypes.byref(top), ctypes.byref(width), ctypes.byref(height),
                          ctypes.byref(border), ctypes.byref(depth)):
        sys.exit("no such window")
    image = x.XGetImage(display, window, 0, 0, width.value, height.value, ALL_PLANES, Z_PIXMAP)
    if not image:
        sys.exit("the window's picture cannot be read")
    size = image.contents.bytes_per_line * image.contents.height
    pixels = ctypes.string_at(image.contents.data, size)
    # A window not yet drawn holds its background alone; GTK draws a window whole, so a picture
    # of more than one colour is a drawn one.
    step = max(1, image.contents.bits_per_pixel // 8)
    first = pixels[:step]
    print("blank" if pixels == first * (len(pixels) // step) + pixels[len(pixels) // step * step:]
          else hashlib.sha256(pixels).hexdigest())
    x.XFree(image.contents.data)
    x.XFree(image)
    x.XCloseDisplay(display)


main()

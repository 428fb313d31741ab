#!/usr/bin/env python3
"""Saves what an X window shows (its pixels as the display server holds them: what a person
sees) as a 24-bit BMP file, and prints its size, the share of its pixels that are lit (a channel
above 32) and the number of its colours, then the red, green and blue of each point asked for:
    window-shot.py WINDOW_ID OUT.bmp [X,Y...]   (the display is $DISPLAY)
    -> "800x600 lit 97.5% colours 4321"
       "20,34 26 26 31" """
import ctypes
import ctypes.util
import struct
import sys

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF


class XImage(ctypes.Structure):
    # The front of XImage, up to the pixel layout and the channels' masks.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: window-shot.py WINDOW_ID OUT.bmp [X,Y...]")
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
    im = image.contents
    if im.bits_per_pixel != 32:
        sys.exit("a display of %d bits a pixel" % im.bits_per_pixel)
    w, h = im.width, im.height
    pixels = ctypes.string_at(im.data, im.bytes_per_line * h)

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(im.red_mask), shift(im.green_mask), shift(im.blue_mask)
    rows = []
    lit = 0
    colours = set()
    for y in range(h):
        words = struct.unpack_from("<%dI" % w, pixels, y * im.bytes_per_line)
        row = bytearray()
        for p in words:
            r, g, b = p >> rs & 255, p >> gs & 255, p >> bs & 255
            row += bytes((b, g, r))
            if r > 32 or g > 32 or b > 32:
                lit += 1
            colours.add(p & (im.red_mask | im.green_mask | im.blue_mask))
        row += bytes((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    x.XFree(im.data)
    x.XFree(image)
    x.XCloseDisplay(display)
    data = b"".join(reversed(rows))
    with open(sys.argv[2], "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0))
        out.write(data)
    print("%dx%d lit %.1f%% colours %d" % (w, h, 100.0 * lit / (w * h), len(colours)))
    for point in sys.argv[3:]:
        px, py = (int(v) for v in point.split(","))
        if not (0 <= px < w and 0 <= py < h):
            sys.exit("%s lies outside the window" % point)
        b, g, r = rows[py][3 * px:3 * px + 3]
        print("%s %d %d %d" % (point, r, g, b))


main()

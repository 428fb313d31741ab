"""The X library through ctypes for the window test's scripts: the display of $DISPLAY, and the
pixels a window shows as the display server holds them (what a person sees)."""
import ctypes
import ctypes.util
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


def window_id(usage, count):
    """The window named by the first of `count` arguments (or more when count is negative: at
    least -count); ends the script with `usage` otherwise."""
    if len(sys.argv) - 1 != count and not (count < 0 and len(sys.argv) - 1 >= -count):
        sys.exit("usage: " + usage)
    return int(sys.argv[1], 0)


def open_display():
    """The X library and the display of $DISPLAY; ends the script when either is missing. The
    caller closes the display with x.XCloseDisplay."""
    name = ctypes.util.find_library("X11")
    if not name:
        sys.exit("libX11 is missing")
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    return x, display


def window_pixels(x, display, window):
    """The picture `window` shows: its XImage (read its layout) and a copy of its bytes; ends the
    script when the window is gone or its picture cannot be read."""
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
        [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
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
    layout = XImage.from_buffer_copy(image.contents)
    pixels = ctypes.string_at(image.contents.data, layout.bytes_per_line * layout.height)
    x.XFree(image.contents.data)
    x.XFree(image)
    return layout, pixels

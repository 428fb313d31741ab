#!/usr/bin/env python3
"""Saves what an X window shows (its pixels as the display server holds them: what a person
sees) as a 24-bit BMP file, and prints its size, the share of its pixels that are lit (a channel
above 32) and the number of its colours, then the red, green and blue of each point asked for:
    window-shot.py WINDOW_ID OUT.bmp [X,Y...]   (the display is $DISPLAY)
    -> "800x600 lit 97.5% colours 4321"
       "20,34 26 26 31" """
import struct
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import xdisplay  # noqa: E402


def main():
    window = xdisplay.window_id("window-shot.py WINDOW_ID OUT.bmp [X,Y...]", -2)
    x, display = xdisplay.open_display()
    im, pixels = xdisplay.window_pixels(x, display, window)
    if im.bits_per_pixel != 32:
        sys.exit("a display of %d bits a pixel" % im.bits_per_pixel)
    w, h = im.width, im.height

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

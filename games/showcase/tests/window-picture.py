#!/usr/bin/env python3
"""Prints a digest of what an X window shows (its pixels as the display server holds them), or
"blank" while it shows one colour only, so that a test can wait until a window's picture
changes.
    window-picture.py WINDOW_ID   (the display is $DISPLAY)"""
import hashlib
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import xdisplay  # noqa: E402


def main():
    window = xdisplay.window_id("window-picture.py WINDOW_ID", 1)
    x, display = xdisplay.open_display()
    image, pixels = xdisplay.window_pixels(x, display, window)
    # A window not yet drawn holds its background alone; GTK draws a window whole, so a picture
    # of more than one colour is a drawn one.
    step = max(1, image.bits_per_pixel // 8)
    first = pixels[:step]
    print("blank" if pixels == first * (len(pixels) // step) + pixels[len(pixels) // step * step:]
          else hashlib.sha256(pixels).hexdigest())
    x.XCloseDisplay(display)


main()

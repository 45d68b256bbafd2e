#!/usr/bin/python3
"""Pillow's fill of a phone screen with a photo, timed in-process: the way a
Pillow script makes a 1080 x 2400 wallpaper from a camera JPEG, draft()
(libjpeg's DCT scaling to at least the size wanted) and resize(LANCZOS) of
the part that covers the screen, centred.

    /usr/bin/python3 bench/photo-fill-vs-pillow.py PHOTO WIDTH HEIGHT RUNS

Prints the median in milliseconds. Needs Debian's python3-pil.
"""

import statistics
import sys
import time

from PIL import Image


def fill(path, width, height):
    with Image.open(path) as photo:
        full_w, full_h = photo.size
        scale = max(width / full_w, height / full_h)
        photo.draft("RGB", (round(full_w * scale), round(full_h * scale)))
        w, h = photo.size
        s = max(width / w, height / h)
        crop_w, crop_h = width / s, height / s
        left, top = (w - crop_w) / 2, (h - crop_h) / 2
        return photo.convert("RGB").resize((width, height), Image.LANCZOS, box=(left, top, left + crop_w, top + crop_h))


def main():
    path, width, height, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    fill(path, width, height)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fill(path, width, height)
        times.append((time.perf_counter() - start) * 1000)
    print("%.1f" % statistics.median(times))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A plain Pillow script that composes the year bench/year-speed times.

The same twelve 1080 x 2400 wallpapers of 2027 as bench/year-composition.sh
gives ImageMagick: the top-left 1080 x 2400 of the photo, light boxes made
by (255 - v) | 200 in each channel under the dates grid and the year, the
weekday labels, the dates, the month and the year in IPAGothic without
anti-aliasing, each with a 1-px grey shadow to its right. The photo is
decoded once, as koyomira-render decodes it once for the year.

    /usr/bin/python3 bench/pillow-year.py PHOTO OUTPUT-FOLDER bmp|png

Writes OUTPUT-FOLDER/pil-01.bmp .. pil-12.bmp (24-bit) or .png (Pillow's
default compression). Needs Debian's python3-pil.
"""

import calendar
import sys

from PIL import Image, ImageDraw, ImageFont

YEAR = 2027
GRID_X, GRID_Y = 500, 1800
MONTH_X, MONTH_Y = 530, 1776
YEAR_X, YEAR_Y = 518, 1760
FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
SHADOW = (200, 200, 200)
RED, BLACK, BLUE = (255, 0, 0), (0, 0, 0), (0, 0, 255)
# pen OR NOT pixel with a grey pen of 200, for each of the three channels
LIGHT = [(255 - v) | 200 for v in range(256)] * 3


def light_box(picture, x, y, width, height):
    box = (x, y, x + width, y + height)
    picture.paste(picture.crop(box).point(LIGHT), box)


def shadowed(draw, x, y, colour, font, text):
    """Text at baseline y: grey one pixel to the right, then the colour."""
    draw.text((x + 1, y), text, fill=SHADOW, font=font, anchor="ls")
    draw.text((x, y), text, fill=colour, font=font, anchor="ls")


def month_picture(photo, fonts, month):
    picture = photo.copy()
    light_box(picture, GRID_X, GRID_Y, 82, 43)
    light_box(picture, YEAR_X, YEAR_Y, 46, 12)
    draw = ImageDraw.Draw(picture)
    draw.fontmode = "1"  # no anti-aliasing
    small = fonts[8]
    shadowed(draw, GRID_X, GRID_Y + 7, RED, small, "日")
    shadowed(draw, GRID_X + 8, GRID_Y + 7, BLACK, small, " 月 火 水 木 金 ")
    shadowed(draw, GRID_X + 72, GRID_Y + 7, BLUE, small, "土")
    first = (calendar.weekday(YEAR, month, 1) + 1) % 7  # Sunday = 0
    days = calendar.monthrange(YEAR, month)[1]
    for day in range(1, days + 1):
        cell = first + day - 1
        column, row = cell % 7, cell // 7 + 1
        colour = RED if column == 0 else BLUE if column == 6 else BLACK
        shadowed(draw, GRID_X + 12 * column, GRID_Y + 7 * row + 7, colour, small, "%02d" % day)
    shadowed(draw, MONTH_X, MONTH_Y + 9, BLACK, fonts[11], " %02d " % month)
    shadowed(draw, YEAR_X, YEAR_Y + 11, BLACK, fonts[13], "-%d-" % YEAR)
    return picture


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("bmp", "png"):
        sys.exit("usage: pillow-year.py PHOTO OUTPUT-FOLDER bmp|png")
    photo_path, folder, extension = sys.argv[1:]
    with Image.open(photo_path) as source:
        photo = source.crop((0, 0, 1080, 2400)).convert("RGB")
    fonts = {size: ImageFont.truetype(FONT, size) for size in (8, 11, 13)}
    for month in range(1, 13):
        month_picture(photo, fonts, month).save("%s/pil-%02d.%s" % (folder, month, extension))


if __name__ == "__main__":
    main()

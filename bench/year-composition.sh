# The year the benchmark scripts compare tools on, shared by
# bench/year-vs-imagemagick and bench/year-speed; source it, do not run
# it. Twelve 1080 x 2400 phone wallpapers of 2027 from one 6000 x 4000
# JPEG: the dates grid and the year label on light boxes near the bottom of
# the screen, each text with a 1-px grey shadow.

year=2027
grid_x=500 grid_y=1800 month_x=530 month_y=1776 year_x=518 year_y=1760
ipa_gothic=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf

# Installs whichever of the given Debian packages are missing.
need_packages() {
    local pkg missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The photo: a fractal landscape, which compresses like a real photo.
# $1: ImageMagick's convert.
make_photo() {
    [ -f photo.jpg ] || "$1" -seed 7 -size 6000x4000 plasma:fractal -blur 0x2 -quality 90 photo.jpg
}

# shellcheck disable=SC2059 # the format is the escape of one byte
byte() { printf "$(printf '\\x%02x' $(($1 & 255)))"; }
le32() { byte "$1"; byte $(($1 >> 8)); byte $(($1 >> 16)); byte $(($1 >> 24)); }
le16() { byte "$1"; byte $(($1 >> 8)); }
text() { le16 "${#1}"; printf '%s' "$1"; }

# The arrangement as a settings file (.SET) over the photo: $1 the file,
# $2 the photo's full path (empty: none), $3 and $4 the width and height.
write_settings() {
    {
        le32 $grid_x; le32 $grid_y; le16 0; le16 1
        le32 $month_x; le32 $month_y; le16 0; le16 0
        le32 $year_x; le32 $year_y; le16 0; le16 1
        text $year; text "${4:-2400}"; text "${3:-1080}"; text ""; text "$2"; text ""
    } >"$1"
}

# ImageMagick: one convert per month, the same elements at the same places.
# A light box is pen OR NOT pixel: negate, then OR with grey 200 (Q16).
im_box() { # x y width height
    printf '\\( +clone -crop %dx%d+%d+%d +repage -negate -evaluate Or 51400 \\) -geometry +%d+%d -composite ' \
        "$3" "$4" "$1" "$2" "$1" "$2"
}
im_shadowed() { # x y colour size text: grey one pixel right, then the colour
    printf "font-size %d fill rgb(200,200,200) text %d,%d '%s' fill %s text %d,%d '%s' " \
        "$4" $(($1 + 1)) "$2" "$5" "$3" "$1" "$2" "$5"
}
# Writes the twelve convert commands to $2, with $1 as convert, each
# reading photo.jpg and writing im/im-MM.$3 (bmp or png).
write_imagemagick_year() {
    local convert=$1 script=$2 format=$3 month mm first days draw day cell column row colour out
    : >"$script"
    for month in $(seq 1 12); do
        mm=$(printf '%02d' "$month")
        first=$(date -d "$year-$mm-01" +%w)                          # Sunday = 0
        days=$(date -d "$year-$mm-01 +1 month -1 day" +%d)
        draw=""
        draw+=$(im_shadowed $grid_x $((grid_y + 7)) red 8 "日")
        draw+=$(im_shadowed $((grid_x + 8)) $((grid_y + 7)) black 8 " 月 火 水 木 金 ")
        draw+=$(im_shadowed $((grid_x + 72)) $((grid_y + 7)) blue 8 "土")
        for day in $(seq 1 "$((10#$days))"); do
            cell=$((first + day - 1))
            column=$((cell % 7)) row=$((cell / 7 + 1))
            colour=black
            [ $column -eq 0 ] && colour=red
            [ $column -eq 6 ] && colour=blue
            draw+=$(im_shadowed $((grid_x + 12 * column)) $((grid_y + 7 * row + 7)) $colour 8 "$(printf '%02d' "$day")")
        done
        draw+=$(im_shadowed $month_x $((month_y + 9)) black 11 " $mm ")
        draw+=$(im_shadowed $year_x $((year_y + 11)) black 13 "-$year-")
        out="im/im-$mm.$format"
        [ "$format" = bmp ] && out="BMP3:$out"
        printf '%q photo.jpg -crop 1080x2400+0+0 +repage %s %s +antialias -font %q -draw %q -type TrueColor %s\n' \
            "$convert" "$(im_box $grid_x $grid_y 82 43)" "$(im_box $year_x $year_y 46 12)" "$ipa_gothic" "$draw" \
            "$out" >>"$script"
    done
}

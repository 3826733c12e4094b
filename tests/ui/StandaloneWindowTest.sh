#!/usr/bin/env bash
# Opens the Standalone in a private virtual X display, takes a screenshot and checks that the window
# shows the editor: the dark theme's background and a drawn knob at known places of the 1000 x 750 canvas.
# Usage: StandaloneWindowTest.sh STANDALONE SCREENSHOT.png
set -uo pipefail
standalone="$1"
screenshot="$2"

for tool in Xvfb xdotool xwininfo import convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/deps.sh lists the GUI test packages)"
        exit 77
    fi
done

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# Xvfb picks a free display number itself and reports it on the given descriptor.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 10 display <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"

# A home of its own, so the Standalone's settings file never touches the user's.
mkdir -p "$work/home"
HOME="$work/home" "$standalone" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 80); do
    window="$(xdotool search --name '^Stillmoor$' 2>/dev/null | head -n 1)"
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the Standalone exited: $(cat "$work/app.log")"
    sleep 0.25
done
[ -n "$window" ] || fail "no window titled Stillmoor appeared"

# The editor fills the bottom of the window's content, inside an even border.
geometry() { xwininfo -id "$window" | awk -v key="$1" -F: '$1 ~ key { gsub(/ /, "", $2); print $2 }'; }

pixel() { convert "$screenshot" -format "%[pixel:p{$((ox + $1)),$((oy + $2))}]" info: | tr -d 'srgb()'; }

# Canvas point -> what must be there. The background where nothing else is drawn; the Gate B knob's value
# arc (its default 0.35) where it starts at the lower left; the body of the noise-suppressor knob.
check() {
    local background value_arc body r g b
    background="$(pixel 8 300) $(pixel 992 300) $(pixel 500 612)"
    [ "$background" = "17,23,29 17,23,29 17,23,29" ] || { problem="background at three places: $background"; return 1; }

    value_arc="$(pixel 560 362)"
    IFS=, read -r r g b <<<"$value_arc"
    [ "$r" -le 60 ] && [ "$g" -ge 140 ] && [ "$g" -le 200 ] && [ "$b" -ge 230 ] ||
        { problem="Gate B value arc is $value_arc, not the accent blue"; return 1; }

    body="$(pixel 136 302)"
    IFS=, read -r r g b <<<"$body"
    [ $((r - 25)) -ge -6 ] && [ $((r - 25)) -le 6 ] && [ $((g - 39)) -ge -6 ] && [ $((g - 39)) -le 6 ] &&
        [ $((b - 53)) -ge -6 ] && [ $((b - 53)) -le 6 ] ||
        { problem="noise-suppressor knob body is $body, not about 25,39,53"; return 1; }
}

problem="not checked"
for _ in $(seq 1 40); do
    wx="$(geometry 'Absolute upper-left X')"
    wy="$(geometry 'Absolute upper-left Y')"
    ww="$(geometry 'Width')"
    wh="$(geometry 'Height')"
    border=$(((ww - 1000) / 2))
    ox=$((wx + border))
    oy=$((wy + wh - border - 750))
    import -window root "$screenshot" 2>/dev/null && check && {
        echo "PASS: the editor shows in a ${ww} x ${wh} window; screenshot $screenshot"
        exit 0
    }
    sleep 0.25
done
fail "$problem (window ${ww} x ${wh} at $wx, $wy; screenshot $screenshot)"

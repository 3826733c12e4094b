#!/usr/bin/env bash
# Ardour 7 headless with the built LV2 and VST3: checks that Ardour's VST3 scanner takes the bundle, runs
# tests/hosts/ardour/session.lua to build, export, save and reopen a session (one ardour7-lua run per export),
# then judges the exported audio.
#
#   run-ardour.sh LV2_BUNDLE VST3_BUNDLE WAV_CHECK WORK_DIR
#
# Everything Ardour reads or writes lives under WORK_DIR: home, configuration, caches, session and exports.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lv2_bundle="$1" vst3_bundle="$2" wav_check="$3" work="$4"

fail() { echo "FAILED: $*" >&2; exit 1; }

ardour_lua="$(command -v ardour7-lua || true)"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -n "$ardour_lua" ] && [ -x "$scanner" ] || fail "Ardour 7 is not installed (Debian package ardour; scripts/test installs it)"

rm -rf "$work"
mkdir -p "$work"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export LV2_PATH="$HOME/.lv2"
config="$XDG_CONFIG_HOME/ardour7"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$config/scripts" "$config/export" "$work/export"
cp -r "$lv2_bundle" "$HOME/.lv2/"
cp -r "$vst3_bundle" "$HOME/.vst3/"
cp "$here/ardour/stillmoor-test-signal.lua" "$config/scripts/"
cp "$here/ardour/stillmoor-float.preset" "$config/export/"

# Ardour trusts a VST3 cache entry only when it is not older than the module, and the scanner stamps the
# cache in whole seconds: a module copied within the same second would count as changed and be ignored.
find "$HOME/.vst3" -exec touch -h -d "@$(($(date +%s) - 10))" {} +
vst3_copy="$HOME/.vst3/$(basename "$vst3_bundle")"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$scanner" -f "$vst3_copy" || fail "ardour-vst3-scanner refused $vst3_copy"
cache=("$XDG_CACHE_HOME"/ardour7/vst/*.v3i)
[ -f "${cache[0]}" ] || fail "ardour-vst3-scanner wrote no cache entry"
uid="$(sed -n 's/.*<VST3Info uid="\([0-9A-F]*\)".*name="\([^"]*\)".*/\1 \2/p' "${cache[0]}")"
# JUCE builds the class ID from the manufacturer and plug-in codes, Pelx and Stlm.
codes="$(printf 'PelxStlm' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
[[ "$uid" == *"$codes Stillmoor" ]] || fail "the scanner's cache names '$uid', wanted a class ID ending in $codes for Stillmoor"
uid="${uid%% *}"
echo "ok: ardour-vst3-scanner took the bundle as Stillmoor, class ID $uid"

session="$work/session" exports="$work/export"
# A run that has exported kills itself after its checks (see session.lua); only then is SIGKILL its end.
ardour() {
    echo "== ardour7-lua session.lua $*"
    local log="$work/ardour-run.log" status=0
    timeout -k 10 120 "$ardour_lua" "$here/ardour/session.lua" "$@" </dev/null >"$log" 2>&1 || status=$?
    cat "$log"
    if [ "$status" -eq 137 ] && tail -n 1 "$log" | grep -qx "ok: every check of this run passed; ending it without Ardour's teardown"; then
        return 0
    fi
    [ "$status" -eq 0 ] || { echo "FAILED: ardour7-lua $1 ended with status $status" >&2; return 1; }
}

status=0
tracks=("Mono LV2" "Stereo LV2" "Mono VST3" "Stereo VST3")
ardour create "$session" "$uid" || fail "no session to work with"
for track in "${tracks[@]}"; do
    settings=(reference defaults)
    [[ "$track" == *VST3 ]] && settings+=(bypass set)
    for setting in "${settings[@]}"; do ardour export "$session" "$exports" "$setting" "$track" || status=1; done
done
ardour save-set "$session" || status=1
for track in "${tracks[@]}"; do ardour reopened "$session" "$exports" "$track" || status=1; done

judge() {
    if ! "$wav_check" "$@"; then status=1; fi
}
# The test signal is loud (a -18 dBFS sine) in even seconds and quiet noise (-60 dBFS) in odd ones; each
# stretch is judged after the gates have had half a second to settle.
gated_like_defaults() {
    local processed="$exports/$1.wav" reference="$exports/reference-$2.wav"
    for loud in 0.5:0.95 2.5:2.95; do judge level-change "$processed" "$reference" "${loud%:*}" "${loud#*:}" -1 1; done
    for quiet in 1.5:1.95 3.5:3.95; do judge level-change "$processed" "$reference" "${quiet%:*}" "${quiet#*:}" -300 -20; done
}

for track in Mono-LV2 Stereo-LV2 Mono-VST3 Stereo-VST3; do
    echo "== $track"
    gated_like_defaults "defaults-$track" "$track"
    case "$track" in
    *VST3)
        judge identical "$exports/bypass-$track.wav" "$exports/reference-$track.wav"
        gated_like_defaults "set-$track" "$track"
        judge identical "$exports/reopened-$track.wav" "$exports/reference-$track.wav"
        ;;
    *)
        gated_like_defaults "reopened-$track" "$track"
        ;;
    esac
done
exit $status

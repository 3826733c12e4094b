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
category="$(sed -n 's/.*<VST3Info [^>]* category="\([^"]*\)".*/\1/p' "${cache[0]}")"
[ "$category" = "Fx|Restoration" ] || fail "the scanner files Stillmoor under '$category', wanted the VST3 SDK's Fx|Restoration"
echo "ok: ardour-vst3-scanner files it under $category"

session="$work/session" exports="$work/export"
# A run that has exported kills itself after its checks (see session.lua); only then is SIGKILL its end.
ardour() {
    echo "== ardour7-lua session.lua $*"
    local log="$work/ardour-run.log" status attempt
    for attempt in 1 2 3; do
        status=0
        timeout -k 10 120 "$ardour_lua" "$here/ardour/session.lua" "$@" </dev/null >"$log" 2>&1 || status=$?
        cat "$log"
        if [ "$status" -eq 137 ] && tail -n 1 "$log" | grep -qx "ok: every check of this run passed; ending it without Ardour's teardown"; then
            return 0
        fi
        # Ardour 7.3's export crashes now and then on a corrupted heap, also in sessions without the plug-in
        # (status 134 or 139); such a run is tried again, twice at most. A failed check (status 1) is final.
        [ "$status" -eq 134 ] || [ "$status" -eq 139 ] || break
        echo "WARNING: ardour7-lua $1 crashed with status $status (attempt $attempt of 3)" >&2
    done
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
# The test signal is loud (a -18 dBFS sine) in even seconds and quiet noise (-60 dBFS RMS) in odd ones; each
# stretch is judged after the gates have had half a second to settle. Gate B's gain below its threshold T is
# (L - T) x k, with T = 36.07 G - 61.59 dB and k = 0.0395 G + 0.9358, and its detector follows the noise
# near its peaks (L about -55 dBFS here): at the default G = 0.35 that takes about 6 dB off the noise.
# Raising G to 0.6 lifts T by 9.02 dB and takes about 8.7 dB more off.
loud=(0.5:0.95 2.5:2.95) quiet=(1.5:1.95 3.5:3.95)
levels() { # PROCESSED REFERENCE MIN_DB MAX_DB STRETCH...
    local processed="$exports/$1.wav" reference="$exports/$2.wav" min="$3" max="$4" stretch
    shift 4
    for stretch in "$@"; do judge level-change "$processed" "$reference" "${stretch%:*}" "${stretch#*:}" "$min" "$max"; done
}

for track in Mono-LV2 Stereo-LV2 Mono-VST3 Stereo-VST3; do
    echo "== $track"
    levels "defaults-$track" "reference-$track" -1 1 "${loud[@]}"
    levels "defaults-$track" "reference-$track" -10 -4 "${quiet[@]}"
    case "$track" in
    *VST3)
        judge identical "$exports/bypass-$track.wav" "$exports/reference-$track.wav"
        levels "set-$track" "reference-$track" -1 1 "${loud[@]}"
        levels "set-$track" "defaults-$track" -10.5 -7 "${quiet[@]}"
        # Reopened with "bypass" on.
        judge identical "$exports/reopened-$track.wav" "$exports/reference-$track.wav"
        ;;
    *)
        levels "reopened-$track" "reference-$track" -1 1 "${loud[@]}"
        levels "reopened-$track" "reference-$track" -10 -4 "${quiet[@]}"
        ;;
    esac
done
exit $status

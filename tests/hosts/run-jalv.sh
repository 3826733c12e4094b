#!/usr/bin/env bash
# jalv (its console variant) runs the built LV2 as a JACK client for a few seconds, on a private JACK server
# with the dummy backend, while jack_metro feeds it beeps; jack_rec records the beeps and what comes out.
#
#   run-jalv.sh LV2_BUNDLE URI WAV_CHECK WORK_DIR
#
# Every process it starts is time-bounded and killed on the way out, whatever happens.
set -euo pipefail
bundle="$1" uri="$2" wav_check="$3" work="$4"

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in jackd jalv jack_wait jack_lsp jack_connect jack_metro jack_rec; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages jackd2 and jalv; scripts/test installs them)"
done

rm -rf "$work"
mkdir -p "$work/lv2"
cp -r "$bundle" "$work/lv2/"

started=()
# Clients first, the server last: a client whose server has gone can hang on its way out.
cleanup() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    exec 3>&- || true
}
trap cleanup EXIT

# A server name of our own, so a JACK server the user runs is neither used nor disturbed.
export JACK_DEFAULT_SERVER="stillmoor-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
client="stillmoor"

timeout -k 5 60 jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
started+=($!)
timeout 10 jack_wait -w -t 10 >"$work/wait.log" 2>&1 || fail "the dummy JACK server did not come up: $(cat "$work/jackd.log")"

# The console jalv stops at the end of its standard input; a FIFO that nobody writes to keeps it running.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
LV2_PATH="$work/lv2" timeout -k 5 60 jalv -x -n "$client" "$uri" <&3 >"$work/jalv.log" 2>&1 &
jalv_pid=$!
started+=($jalv_pid)

for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -qx "$client:audio_out_2" && break
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended before its ports appeared: $(cat "$work/jalv.log")"
    sleep 0.2
done
jack_lsp | grep -qx "$client:audio_out_2" || fail "jalv registered no audio ports: $(cat "$work/jalv.log")"

timeout -k 5 30 jack_metro -n beeper -b 120 -f 880 -A 0.5 -D 200 >"$work/metro.log" 2>&1 &
started+=($!)
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -qx "beeper:120_bpm" && break
    sleep 0.2
done
beeps="beeper:120_bpm"
jack_connect "$beeps" "$client:audio_in_1"
jack_connect "$beeps" "$client:audio_in_2"

timeout -k 5 30 jack_rec -f "$work/recorded.wav" -d 3 -b 32 "$beeps" "$client:audio_out_1" "$client:audio_out_2" \
    >"$work/rec.log" 2>&1 || fail "jack_rec failed: $(cat "$work/rec.log")"

kill -0 "$jalv_pid" 2>/dev/null || fail "jalv did not keep running: $(cat "$work/jalv.log")"
if grep -qiE "error|fail|crash" "$work/jalv.log"; then fail "jalv reported: $(cat "$work/jalv.log")"; fi
echo "ok: jalv ran $uri on the dummy JACK server"

# The beeps are far louder than where the default gate closes: both outputs carry them at their level.
for output in 1 2; do
    "$wav_check" level-change "$work/recorded.wav@$output" "$work/recorded.wav@0" 0.25 2.75 -3 1 ||
        fail "jalv's output $output does not carry the beeps"
done

#!/usr/bin/env bash
# The whole program listening, "Chanter ou jouer" alone (--sing) under Xvfb, through a private
# PulseAudio server whose microphone (a source remapped from a null sink's monitor) hears what
# is played into the sink: the CPU of each of the program's threads over SECONDS of silence, then
# of room noise (white noise at -30 dBFS played into the sink), a question open and listening.
#
#   bench/sing/listening_live.sh [BUILD_DIR] [SECONDS]     (default: build, 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pulse" "$work/home" && chmod 700 "$work/pulse"
export HOME=$work/home XDG_RUNTIME_DIR=$work/pulse PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse
socket=$work/pulse/native
pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L "module-null-sink sink_name=test rate=48000" -L "module-native-protocol-unix socket=$socket" \
  >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$socket
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl load-module module-remap-source master=test.monitor source_name=mic >/dev/null
pactl set-default-source mic

display=:$((70 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$build/app/sonavire" --sing --audio-file="$work/out.wav" >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name "Chanter ou jouer" 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "the window did not open"; cat "$work/program.log"; exit 1; }
xdotool key --window "$window" Return
sleep 3 # the reference sounds a second, then the window listens

# utime + stime of each thread, in clock ticks, by thread name (the main thread, which draws the
# window, apart from the unnamed threads that inherit its name: the WAV writer's).
ticks() {
  for t in /proc/"$program"/task/*; do
    local stat name rest
    stat=$(cat "$t/stat" 2>/dev/null) || continue
    name=${stat#*(}; name=${name%%)*}
    [[ ${t##*/} == "$program" ]] && name="$name-(window)"
    rest=${stat##*) }
    # Fields after the name: state is 1, utime 12, stime 13.
    read -r -a f <<<"$rest"
    echo "$name $((f[11] + f[12]))"
  done | awk '{a[$1] += $2} END {for (n in a) print n, a[n]}' | sort
}
hz=$(getconf CLK_TCK)
measure() {
  local what=$1 before after
  before=$(ticks)
  sleep "$seconds"
  after=$(ticks)
  echo "| $what |"
  join <(echo "$before") <(echo "$after") | awk -v hz="$hz" -v s="$seconds" \
    '{printf "|   %s | %.2f %% |\n", $1, 100.0 * ($3 - $2) / hz / s; total += $3 - $2}
     END {printf "|   all threads | %.2f %% |\n", 100.0 * total / hz / s}'
}

echo "| listening to ($seconds s) / thread | CPU of one core |"
echo "|---|---|"
measure "silence"
python3 - "$work/noise.raw" <<'PY'
import random, struct, sys
random.seed(1)
amplitude = 10 ** (-30 / 20) * 3 ** 0.5  # uniform noise of -30 dBFS rms
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<%df" % 480000, *[random.uniform(-amplitude, amplitude) for _ in range(480000)]))
PY
( while :; do pacat --device=test --raw --format=float32le --rate=48000 --channels=1 "$work/noise.raw"; done ) &
pids+=($!)
sleep 1
measure "room noise, -30 dBFS"

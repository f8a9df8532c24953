#!/usr/bin/env bash
# ./run and scripts/demo as a user meets them, on handsets in a temporary folder, with the
# programs already built in $BELLTIDE_BUILD. One case per call: help, device, second,
# display, signals (BELLTIDE_FAULT_ROUNDS rounds, default 9; its moments replay from
# BELLTIDE_FAULT_SEED) or demo.
set -euo pipefail

SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
: "${BELLTIDE_BUILD:?the build folder with bin/handset and package/Belltide}"
export BELLTIDE_BUILD
HANDSET=$BELLTIDE_BUILD/bin/handset
WORK=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/run-test.XXXXXX")")
RUNS=()

finish() {
  local pid
  for pid in "${RUNS[@]}"; do is_running_child "$pid" && kill -KILL "$pid" 2>/dev/null || true; done
  for device in "$WORK"/*/; do
    for pid in $(device_pids "${device%/}"); do kill -KILL "$pid" 2>/dev/null || true; done
  done
  rm -rf "$WORK"
}
trap finish EXIT

fail() {
  echo "FAIL: $* $(cat "$WORK/round" 2>/dev/null)" >&2
  exit 1
}

# A run of this harness that has not ended: a run already waited for is reaped, and on a busy
# machine its number soon names a process of some other test.
is_running_child() {
  local stat state parent
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r state parent _ <<<"${stat##*) }"
  [ "$parent" = $$ ] && [ "$state" != Z ]
}

# The processes working on the handset: every program it starts has HANDSET_ROOT naming it.
# One grep reads every environment: a command or two for each process of a busy machine cost
# seconds a look.
device_pids() {
  local file pid
  for file in $(grep -lzxF "HANDSET_ROOT=$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" != $$ ] || continue
    echo "$pid"
  done
}

# Runs the check until it holds, at most $1 seconds.
within() {
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

nothing_left() { [ -z "$(device_pids "$1")" ]; }
app_ready() { "$HANDSET" --root "$1" screenshot "$WORK/shot.png" >/dev/null 2>&1; }

# ./run in the background with the stop signals at their defaults (a shell leaves SIGINT
# ignored for background jobs, which a script cannot trap). Sets RUN_PID.
start_run() {
  local out=$1
  shift
  env --default-signal=INT,TERM,HUP "$SOURCE/run" --no-build "$@" >"$out.out" 2>"$out.err" &
  RUN_PID=$!
  RUNS+=("$RUN_PID")
  disown -h "$RUN_PID" 2>/dev/null || true
  # Until env has put the signals back and started ./run, the job is this shell's copy with
  # SIGINT ignored, and a signal sent then would be lost by this harness, not by ./run.
  local look
  for ((look = 0; look < 2000; ++look)); do
    runs_the_script "$RUN_PID" && return 0
    # A run that refuses at once may end before it is ever seen.
    has_ended "$RUN_PID" && return 0
    sleep 0.005
  done
  fail "./run did not start"
}

# The process has become ./run (or the env of its first line), with the signals at their
# defaults.
runs_the_script() {
  local words
  words=$(tr '\0' '\n' 2>/dev/null <"/proc/$1/cmdline") || return 1
  grep -qxF "$SOURCE/run" <<<"$words" && ! grep -qF -- "--default-signal" <<<"$words"
}

# Ended: gone, a zombie this shell has yet to reap, or reaped already (its number may name
# another process by now).
has_ended() { ! is_running_child "$1"; }

# Waits for the run to end; sets RUN_STATUS.
end_of_run() {
  within 60 has_ended "$1" || fail "./run (pid $1) did not end; still running: $(ps -o pid,ppid,stat,wchan:24,args -p "$1" --ppid "$1" 2>&1; for d in "$WORK"/*/; do device_pids "${d%/}" | xargs -r ps -o pid,ppid,stat,wchan:24,args -p; done)"
  RUN_STATUS=0
  wait "$1" || RUN_STATUS=$?
}

case_help() {
  local out status
  out=$("$SOURCE/run" --help)
  [[ "$out" == "usage: ./run "* ]] || fail "--help: $out"
  ! grep -q "display\|Off-screen:" <<<"$out" || fail "--help says more than the usage: $out"
  mkdir "$WORK/full" && echo keep >"$WORK/full/notes.txt"
  touch "$WORK/file"
  # A build folder that does not exist: a refusal after the build would say so instead.
  local cases=("--device" "--device $WORK/file" "--device $WORK/full" "--no-such-option")
  for args in "${cases[@]}"; do
    status=0
    # shellcheck disable=SC2086 # the words of each case
    BELLTIDE_BUILD=$WORK/no-build "$SOURCE/run" --no-build $args >"$WORK/out" 2>"$WORK/err" ||
      status=$?
    [ "$status" = 2 ] || fail "./run $args: status $status, $(cat "$WORK/err")"
    grep -q "^usage: ./run" "$WORK/err" || fail "./run $args: no usage line: $(cat "$WORK/err")"
    [ ! -s "$WORK/out" ] || fail "./run $args printed: $(cat "$WORK/out")"
  done
  [ "$(ls -A "$WORK/full")" = notes.txt ] || fail "a refused folder was changed: $(ls -A "$WORK/full")"
}

case_second() {
  local device=$WORK/phone first second third status
  mkdir "$device"  # an empty folder may become a handset
  start_run "$WORK/first" --headless --device "$device"
  first=$RUN_PID
  within 60 app_ready "$device" || fail "the first run did not open Belltide: $(cat "$WORK/first.err")"
  local log_before
  log_before=$("$HANDSET" --root "$device" log)

  # Said before anything is built: this run has no build to use, and is told so only after.
  BELLTIDE_BUILD=$WORK/no-build start_run "$WORK/second" --headless --device "$device"
  second=$RUN_PID
  end_of_run "$second"
  [ "$RUN_STATUS" != 0 ] || fail "a second run on the same handset exited 0"
  [ "$(head -n 1 "$WORK/second.err")" = "Belltide is already running on $device (pid $first)" ] ||
    fail "second run said: $(cat "$WORK/second.err")"
  sed -n 2p "$WORK/second.err" | grep -q "^Stop it with Ctrl-C where it runs, or with: .* stop$" ||
    fail "second run does not say how to stop the first: $(cat "$WORK/second.err")"
  ! grep -q "started" "$WORK/second.out" || fail "the second run booted: $(cat "$WORK/second.out")"
  [ "$("$HANDSET" --root "$device" log)" = "$log_before" ] || fail "the second run changed the log"

  # Killed outright, the first run leaves its marker and its programs behind.
  is_running_child "$first" && kill -KILL "$first"
  wait "$first" || true
  start_run "$WORK/third" --headless --device "$device"
  third=$RUN_PID
  within 60 grep -q "was killed" "$WORK/third.out" || fail "stale marker not seen: $(cat "$WORK/third.err")"
  # The killed run's application may still answer while it is being stopped: the screen is the
  # new run's once the guide, printed after the leftovers are gone, is out.
  within 60 grep -q "^Drive it from another terminal" "$WORK/third.out" ||
    fail "the run after a killed one printed no guide: $(cat "$WORK/third.out" "$WORK/third.err")"
  within 60 app_ready "$device" || fail "the run after a killed one did not open Belltide"
  [ ! -s "$WORK/third.err" ] || fail "the run after a killed one said: $(cat "$WORK/third.err")"
  # Its own service serves the handset: the one left behind was gone before it started.
  local service
  service=$(sed -n 2p "$device/.handset/run.pid")
  kill -0 "$service" 2>/dev/null ||
    fail "the new run's service ended: $(cat "$device/.handset/service.out")"
  # "handset stop" ends the run as its own SIGTERM would, and it stops what it started.
  local stopped
  stopped=$("$HANDSET" --root "$device" stop) || fail "handset stop failed: $stopped"
  grep -q "^stopped ./run (pid $third)$" <<<"$stopped" || fail "handset stop said: $stopped"
  end_of_run "$third"
  [ "$RUN_STATUS" = 143 ] || fail "./run stopped by handset stop exited $RUN_STATUS"
  [ "$(tail -n 1 "$WORK/third.out")" = "run: stopped Belltide and the notification service" ] ||
    fail "the stopped run said: $(tail -n 3 "$WORK/third.out")"
  within 30 nothing_left "$device" || fail "left running: $(device_pids "$device" | xargs -r ps -o args= -p)"
}

# A display number no X server answers on.
dead_display() {
  local n=55
  while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo ":$n"
}

case_display() {
  local device=$WORK/phone status
  local shown forms=(dead none headless)
  # Under a display that answers (xvfb-run's), the window too.
  if [ -n "${DISPLAY:-}" ] && [ -S "/tmp/.X11-unix/X$(sed 's/^:\([0-9]*\).*/\1/' <<<"$DISPLAY")" ]; then
    forms+=(window)
  fi
  for form in "${forms[@]}"; do
    rm -rf "$device"
    case $form in
      dead) DISPLAY=$(dead_display) start_run "$WORK/$form" --device "$device" ;;
      none) DISPLAY= WAYLAND_DISPLAY= start_run "$WORK/$form" --device "$device" ;;
      headless) DISPLAY= WAYLAND_DISPLAY= start_run "$WORK/$form" --headless --device "$device" ;;
      window) start_run "$WORK/$form" --device "$device" ;;
    esac
    within 60 app_ready "$device" || fail "$form: Belltide did not open: $(cat "$WORK/$form.err")"
    shown=$(cat "$WORK/$form.out")
    # One guide however it shows itself, each thing said once.
    grep -q "^Drive it from another terminal:$" <<<"$shown" || fail "$form: no guide: $shown"
    grep -q " stop, stops Belltide and the notification service.$" <<<"$shown" || fail "$form: $shown"
    ! grep -q "off-screen.*off-screen" <<<"$shown" || fail "$form says it twice: $shown"
    ! grep -q "^started " <<<"$shown" || fail "$form: the boot's own lines: $shown"
    case $form in
      dead) grep -q "^The display :[0-9]* cannot be opened: Belltide runs off-screen.$" <<<"$shown" || fail "$form: $shown" ;;
      none) grep -q "^No display: Belltide runs off-screen.$" <<<"$shown" || fail "$form: $shown" ;;
      headless) grep -q "^Belltide runs off-screen (--headless).$" <<<"$shown" || fail "$form: $shown" ;;
      window) grep -q "^Belltide runs in a window: F1 and F2 are the soft keys" <<<"$shown" || fail "$form: $shown" ;;
    esac
    is_running_child "$RUN_PID" && kill -INT "$RUN_PID"
    end_of_run "$RUN_PID"
    [ "$RUN_STATUS" = 130 ] || fail "$form: ./run stopped by SIGINT exited $RUN_STATUS"
    [ "$(tail -n 1 "$WORK/$form.out")" = "run: stopped Belltide and the notification service" ] ||
      fail "$form: Ctrl-C said: $(tail -n 3 "$WORK/$form.out") $(cat "$WORK/$form.err")"
    within 30 nothing_left "$device" || fail "$form: programs left running"
  done
}

# Every way ./run ends stops what it started: a stop signal at a random moment of its start-up
# or its run, many rounds. Every other round the moment is within the start-up (from before
# the trap is set), the others within 0.3 s after the guide is out, as the application opens.
# The moments replay from BELLTIDE_FAULT_SEED.
case_signals() {
  local rounds=${BELLTIDE_FAULT_ROUNDS:-9} round signals=(INT TERM HUP) numbers=(2 15 1)
  local ready=0 early=0 status device seed=${BELLTIDE_FAULT_SEED:-$((SRANDOM % 32768))}
  echo "run_script_signals: seed $seed (replay with BELLTIDE_FAULT_SEED=$seed)"
  RANDOM=$seed
  for ((round = 0; round < rounds; ++round)); do
    device=$WORK/phone$round
    local which=$((round % 3)) delay
    start_run "$WORK/run$round" --headless --device "$device"
    if ((round % 2)); then
      within 60 grep -q "Drive it" "$WORK/run$round.out" ||
        fail "round $round: no guide: $(cat "$WORK/run$round.err")"
      delay=$((RANDOM % 300))
    else
      delay=$((RANDOM % 120))  # the start-up takes a few tenths of a second
    fi
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    echo "round $round: SIG${signals[$which]} after ${delay} ms" >"$WORK/round"
    is_running_child "$RUN_PID" && kill "-${signals[$which]}" "$RUN_PID"
    if grep -q "Drive it" "$WORK/run$round.out"; then ready=$((ready + 1)); else early=$((early + 1)); fi
    end_of_run "$RUN_PID"
    [ "$RUN_STATUS" = $((128 + numbers[which])) ] ||
      fail "round $round: SIG${signals[$which]} gave status $RUN_STATUS: $(cat "$WORK/run$round.err")"
    within 30 nothing_left "$device" ||
      fail "round $round: SIG${signals[$which]} left $(device_pids "$device" | xargs -r ps -o args= -p)"
  done
  echo "signal rounds: $rounds ($ready once the guide was out, $early before), nothing left running"
}

case_demo() {
  local out status=0
  out=$(TMPDIR=$WORK "$SOURCE/scripts/demo" --handset "$HANDSET" \
    --package "$BELLTIDE_BUILD/package/Belltide" --lead 1 2>&1) || status=$?
  echo "$out"
  [ "$status" = 0 ] || fail "the demo failed ($status)"
  local shots
  shots=$(grep -c "^    screen: .*\.png$" <<<"$out")
  [ "$shots" -ge 6 ] || fail "the demo showed $shots screens"
  for shot in $(sed -n 's/^    screen: //p' <<<"$out"); do
    [ -s "$shot" ] || fail "no screenshot at $shot"
  done
  grep -q "^    20[0-9-]* 09:00:00\.[0-9]*  Meeting$" <<<"$out" || fail "no switch at 09:00 shown"
  # A call before nine is heard, one after it is not: each beside its screenshot.
  local loudness
  loudness=$(sed -n 's/^    loudness: //p' <<<"$out" | tr '\n' '|')
  [[ "$loudness" =~ ^RMS\ 0\.[0-9]+\ \(-[0-9.]+\ dBFS\)\|silence\|$ ]] ||
    fail "the calls' loudness is not heard, then silence: $loudness"
  # Its temporary folder stays for the screenshots, and it says so.
  local kept
  kept=$(sed -n 's/^the demo.s handset and its screenshots stay in \(.*\); remove them with: rm -r \1$/\1/p' <<<"$out")
  [ -d "$kept" ] || fail "the demo does not say which folder it leaves: $out"
  local device
  device=$(sed -n 's/^handset: //p' <<<"$out")
  within 30 nothing_left "$device" || fail "the demo left programs running"
}

"case_$1"

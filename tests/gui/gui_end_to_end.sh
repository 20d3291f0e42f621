#!/usr/bin/env bash
# The real program on a real X server (Xvfb) against the simulator: the access password typed on
# the keyboard, F10 reading the parameters whichever window has the focus, F11 starting the live
# data and F12 stopping it, and closing the main window ending the program with exit code 0.
#   gui_end_to_end.sh BIN_DIR        exit 77 = skipped (no Xvfb or xdotool)
set -euo pipefail
bin="${1:?bin folder}"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
[ -x "$bin/x-close-window" ] || exit 77

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
DISPLAY="${DISPLAY:-}"
fail() {
  echo "FAIL: $*" >&2
  echo "--- simulator" >&2; cat "$work/sim.err" >&2 || true
  echo "--- program" >&2; cat "$work/scope.out" >&2 || true
  echo "--- X server ($DISPLAY)" >&2; cat "$work/xvfb.log" >&2 || true
  echo "--- last frames" >&2; tail -n 20 "$work/frames.log" >&2 || true
  exit 1
}
waitfor() {  # waitfor SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# Xvfb picks a free display itself and reports it: a display chosen here could be taken by another
# X server starting at the same moment (tests and other checkouts run side by side).
start_x() {
  rm -f "$work/display"  # a number left from an earlier attempt must not be read as this one's
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  waitfor 10 grep -qx '[0-9][0-9]*' "$work/display" || return 1
  export DISPLAY=":$(head -n 1 "$work/display")"
  waitfor 10 xdotool getdisplaygeometry
}
unset QT_QPA_PLATFORM

cp "$bin/tavolux-scope" "$bin/Tavolux3V34.uir" "$work/"
cp "$bin"/logo*.png "$work/"
"$bin/tavolux-sim" --tcp 127.0.0.1:0 --log "$work/frames.log" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
waitfor 10 grep -q '^tcp-port ' "$work/sim.out" || fail "simulator did not start"
port="$(sed -n 's/^tcp-port \([0-9]*\)$/\1/p' "$work/sim.out")"
printf '1\n1\n1\n127.0.0.1\n%s\n' "$port" >"$work/ComSettings.cfg"

reads() { grep -c '^rx 0055 0003' "$work/frames.log" || true; }
reads_at_least() { [ "$(reads)" -ge "$1" ]; }
popup_or_ended() { xdotool search --onlyvisible --name '^Access password$' || ! kill -0 "$scope"; }
for attempt in 1 2 3; do
  start_x || fail "Xvfb did not start"
  "$work/tavolux-scope" >"$work/scope.out" 2>&1 &
  scope=$!
  pids+=("$scope")
  waitfor 20 popup_or_ended || fail "no access popup"
  # Two X servers starting at the same moment can leave a display number that does not answer
  # the program although it answered xdotool: that is the machine, not the program, so start
  # on another display.
  if ! kill -0 "$scope" 2>/dev/null && grep -q 'could not connect to display' "$work/scope.out"; then
    echo "display $DISPLAY did not take the program (attempt $attempt); starting another X server" >&2
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    continue
  fi
  break
done
xdotool search --onlyvisible --name '^Access password$' >/dev/null || fail "no access popup"
popup="$(xdotool search --onlyvisible --name '^Access password$' | head -n 1)"
# Start-up identified the sensor and read its parameters: two parameter requests.
[ "$(reads)" -eq 2 ] || fail "start-up read the parameters $(reads) times"

# No window manager runs here, so the program itself must hand the keyboard on: to each popup
# as it appears, and back to the window underneath when it goes. No key below is aimed at a
# window; each goes wherever the focus is.
focused_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
waitfor 10 focused_is "$popup" || fail "the access popup does not have the keyboard"
# The password field has the focus; Return commits it and ENTER is the default button.
xdotool type --delay 20 1111
xdotool key Return
waitfor 10 xdotool search --onlyvisible --name '^ATTENTION!$' || fail "no message for a wrong password"
message="$(xdotool search --onlyvisible --name '^ATTENTION!$' | head -n 1)"
waitfor 10 focused_is "$message" || fail "the message does not have the keyboard"
xdotool key Return
closed() { ! xdotool search --onlyvisible --name '^ATTENTION!$'; }
waitfor 10 closed || fail "the message did not close"
xdotool search --onlyvisible --name '^Access password$' >/dev/null || fail "a wrong password removed the popup"
waitfor 10 focused_is "$popup" || fail "the keyboard did not come back to the access popup"
xdotool type --delay 20 5831
xdotool key Return
gone() { ! xdotool search --onlyvisible --name '^Access password$'; }
waitfor 10 gone || fail "the right password did not remove the popup"

main="$(xdotool search --onlyvisible --name '^TAVOLUX3-Scope V3.4$' | head -n 1)"
[ -n "$main" ] || fail "no main window"
waitfor 10 focused_is "$main" || fail "the keyboard did not come back to the main window"
xdotool key F10
waitfor 10 reads_at_least 4 || fail "F10 did not read the parameters"
# The GET goes on with the 31 teach-table rows, and GO stays dimmed until it has ended: an F11
# that arrives earlier is dropped, as a click on the dimmed button would be. So wait for the last
# row and for the link to fall silent before pressing it.
rows() { grep -c '^rx 0055 0004' "$work/frames.log" || true; }
rows_at_least() { [ "$(rows)" -ge "$1" ]; }
waitfor 20 rows_at_least 62 || fail "F10 did not read the teach table ($(rows) rows in all)"
quiet() {  # the frame log has not grown for a second
  local before; before="$(wc -c <"$work/frames.log")"
  sleep 1
  [ "$(wc -c <"$work/frames.log")" -eq "$before" ]
}
waitfor 20 quiet || fail "the link did not fall silent after F10"
# F11 starts the live loop: live-data requests (command 5) keep arriving until F12.
lives() { grep -c '^rx 0055 0005' "$work/frames.log" || true; }
lives_at_least() { [ "$(lives)" -ge "$1" ]; }
xdotool key F11
waitfor 10 lives_at_least 20 || fail "F11 did not start the live data ($(lives) requests)"
xdotool key F12
# However slow the machine is to deliver the key, the requests must then stop for good.
waitfor 10 quiet || fail "F12 did not stop the live data ($(lives) requests)"
stopped="$(lives)"
sleep 1
[ "$(lives)" -eq "$stopped" ] || fail "the live data started again after F12 ($stopped, then $(lives))"
# Stopped by the key, not by a crash or by a message that ended the loop.
kill -0 "$scope" 2>/dev/null || fail "the program ended during F11/F12"
xdotool search --onlyvisible --name '^(ATTENTION!|INFO!)$' >/dev/null && fail "a message is up after F12"

"$bin/x-close-window" "$main"
status=0
for _ in $(seq 100); do
  kill -0 "$scope" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$scope" 2>/dev/null && fail "closing the main window did not end the program"
wait "$scope" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
echo "GUI end-to-end: password, F10, F11/F12 and close passed"

# Shared by the preview's session scripts (sourced): the failure count, the window of a started
# demo and its end by Esc.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# preview_window PID: prints the demo's visible window, or ends the script when none appears.
preview_window() {
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -1)
  if [ -z "$win" ]; then
    echo "FAIL: no preview window" >&2
    kill "$1" 2>/dev/null
    exit 1
  fi
  echo "$win"
}

# end_with_escape PID: Esc ends the demo with status 0 (else it is killed and that is a failure).
end_with_escape() {
  xdotool key --clearmodifiers Escape
  if ! timeout 20 tail --pid="$1" -f /dev/null; then
    fail "Esc did not end the preview"
    kill -9 "$1" 2>/dev/null
  fi
  wait "$1"
  local status=$?
  [ "$status" -eq 0 ] || fail "Esc: exit status $status, expected 0"
}

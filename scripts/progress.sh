# Sourced by the scripts a newcomer runs first: a step that may take more than
# a few seconds says what it does, says every 15 s that it is still at it, and
# how long it took; its own output is kept in a log and shown when it fails.
#
#   progress "what it does" command...

progress() {
  local what=$1 started=$SECONDS log status=0 pid
  shift
  log=$(mktemp)
  echo "-- $what ..."
  "$@" >"$log" 2>&1 &
  pid=$!
  while ! wait_a_while "$pid" 15; do
    echo "   still $what ($((SECONDS - started)) s)"
  done
  wait "$pid" || status=$?
  if ((status != 0)); then
    cat "$log"
    echo "-- $what: failed (exit $status) after $((SECONDS - started)) s"
    rm -f "$log"
    return "$status"
  fi
  rm -f "$log"
  echo "   done in $((SECONDS - started)) s"
}

# wait_a_while PID SECONDS: true once PID has ended, false after SECONDS.
wait_a_while() {
  local i
  for ((i = 0; i < $2 * 4; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.25
  done
  ! kill -0 "$1" 2>/dev/null
}

# What both end-to-end runners (the Windows program under Wine, tests/e2e/run.sh,
# and the native X11 program, tests/e2e-linux/run.sh) do alike: a private X
# server, and running each test function in a fresh shell with a time budget.
# Sourced by the runners, not by the tests.

# A private Xvfb on the first free display number in FIRST..LAST; sets DISPLAY
# and XVFB_PID and waits until it answers. A number another runner takes at
# the same moment makes that Xvfb end at once: the next number is tried.
e2e_start_xvfb() { # first last log
  local n
  for n in $(seq "$1" "$2"); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$3" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    # A busy machine can take seconds to bring it up.
    for _ in $(seq 300); do
      kill -0 "$XVFB_PID" 2>/dev/null || continue 2
      xwininfo -root >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    echo "e2e: Xvfb :$n does not answer within 30 s"
    return 1
  done
  echo "e2e: no free X display in $1..$2"
  return 1
}

e2e_stop_xvfb() {
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}

# What a test started (the program, servers, xmessage, a compositor) ends with
# it: its windows would cover the next test's widget. SIGTERM, then SIGKILL
# for whatever still runs 5 s later.
e2e_end_clients() {
  [[ -f $E2E_OUT/clients.pids ]] || return 0
  local owned alive pid
  mapfile -t owned <"$E2E_OUT/clients.pids"
  rm -f "$E2E_OUT/clients.pids"
  kill "${owned[@]}" 2>/dev/null
  for _ in $(seq 50); do
    alive=()
    for pid in "${owned[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
    [[ ${#alive[@]} -eq 0 ]] && break
    sleep 0.1
  done
  if [[ ${#alive[@]} -gt 0 ]]; then
    echo "    (still running 5 s after SIGTERM: $(ps -o pid=,args= -p "${alive[*]// /,}" | tr '\n' ';'))"
    kill -9 "${alive[@]}" 2>/dev/null
  fi
}

# Runs the named test functions (all test_* of the sourced suites when none is
# named), each in a fresh shell that sources E2E_SUITES_TEXT, after calling the
# runner's `e2e_before_each`; prints PASS/FAIL lines and "N passed, N failed",
# and fails when any test failed. A suite may give a slow test a budget of its
# own: E2E_BUDGET_<test name>. A test that fails runs once more, from a fresh
# start: a desktop test drives real windows beside whatever else the machine
# is doing, and one passing run after a failed one is reported as such (its
# first log kept as <test>.first.log), never hidden.
e2e_run_one() { # test: runs it once, its log in $E2E_OUT/<test>.log
  local t=$1 budget budget_name code
  e2e_before_each
  budget_name=E2E_BUDGET_$t
  budget=${!budget_name:-$BUDGET}
  timeout -k 5 "$budget" bash -c 'for s in $E2E_SUITES_TEXT; do source "$s"; done; set -u; "$1"' _ "$t" \
    >"$E2E_OUT/$t.log" 2>&1
  code=$?
  e2e_end_clients
  [[ $code -eq 124 ]] && echo "over the time budget of $budget s" >>"$E2E_OUT/$t.log"
  return "$code"
}
# The next test of the list runners share (E2E_QUEUE), taken under a lock.
e2e_next_test() {
  (
    flock 9
    head -n 1 "$E2E_QUEUE"
    sed -i 1d "$E2E_QUEUE"
  ) 9>>"$E2E_QUEUE.lock"
}
e2e_run_tests() { # [test name ...]; with E2E_QUEUE set, the shared list's tests
  local tests=() t start passed=0 failed=0 retried=0
  if [[ -n ${E2E_QUEUE:-} ]]; then
    :
  elif [[ $# -gt 0 ]]; then
    tests=("$@")
  else
    mapfile -t tests < <(declare -F | awk '$3 ~ /^test_/ {print $3}')
  fi
  while true; do
    if [[ -n ${E2E_QUEUE:-} ]]; then
      t=$(e2e_next_test)
      [[ -n $t ]] || break
    else
      ((${#tests[@]} > 0)) || break
      t=${tests[0]}
      tests=("${tests[@]:1}")
    fi
    start=$SECONDS
    if e2e_run_one "$t"; then
      passed=$((passed + 1))
      echo "PASS $t ($((SECONDS - start)) s)"
      continue
    fi
    echo "FAIL $t ($((SECONDS - start)) s), trying once more"
    sed 's/^/    /' "$E2E_OUT/$t.log" | tail -15
    mv "$E2E_OUT/$t.log" "$E2E_OUT/$t.first.log"
    start=$SECONDS
    if e2e_run_one "$t"; then
      passed=$((passed + 1)) retried=$((retried + 1))
      echo "PASS $t on the second try ($((SECONDS - start)) s; the first try failed)"
    else
      failed=$((failed + 1))
      echo "FAIL $t again ($((SECONDS - start)) s)"
      sed 's/^/    /' "$E2E_OUT/$t.log" | tail -15
    fi
  done
  ((retried == 0)) || echo "$retried passed only on a second try"
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}

# What both end-to-end runners (the Windows program under Wine, tests/e2e/run.sh,
# and the native X11 program, tests/e2e-linux/run.sh) do alike: a private X
# server, and running each test function in a fresh shell with a time budget.
# Sourced by the runners, not by the tests.

# A private Xvfb on the first free display number in FIRST..LAST; sets DISPLAY
# and XVFB_PID and waits until it answers.
e2e_start_xvfb() { # first last log
  local n display=""
  for n in $(seq "$1" "$2"); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
      display=$n
      break
    fi
  done
  [[ -n $display ]] || { echo "e2e: no free X display in $1..$2"; return 1; }
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$3" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do
    xwininfo -root >/dev/null 2>&1 && return 0
    sleep 0.1
  done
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
e2e_run_tests() { # [test name ...]
  local tests t start passed=0 failed=0 retried=0
  if [[ $# -gt 0 ]]; then
    tests=("$@")
  else
    mapfile -t tests < <(declare -F | awk '$3 ~ /^test_/ {print $3}')
  fi
  for t in "${tests[@]}"; do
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

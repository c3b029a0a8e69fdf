#!/usr/bin/env bash
# Refreshes killed at random moments, hundreds of times, natively and with
# the Windows build under Wine. A child process stores forecast documents
# 0, 1, 2, ... (the worker's own store: the forecast with its now, air and
# warnings parts, 40 keys, every value carrying its document's number) into
# a cache started from the template, without pause, and is killed (SIGKILL;
# TerminateProcess) after a random delay. After each kill the cache must
# read as exactly the bytes one finished refresh leaves, or the template;
# after the next start's settling the file itself must hold those bytes,
# with no temporary file or journal left. Prints one table row per run:
#
#   finished: kills after which a newer refresh than before was in the cache
#   refreshes: refreshes finished in all
#   mid-write: kills that left a temporary file or a journal (the write under way)
#   mixed: caches that were no single refresh (must be 0)
#   changed: files whose settling changed what readers had seen (must be 0)
#   left: files left beside the cache after settling (must be 0)
#
# Rows with "us per write point" pause at each point of the writing, so most
# kills land inside a write. The last row of each platform writes the keys one replacement at a time,
# as a refresh did before it became one replacement: it shows what the check
# finds (mixes are expected there and do not fail the run).
#
#   bench/refresh_kills.sh [linux rounds] [wine rounds]    (default 300 and 60)
#
# Needs tw_refresh_killer in build/native (and build/windows64 or
# build/windows for the Wine rows; TW_WINE_BUILD from scripts/wine-env.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}
wine_rounds=${2:-60}
native=build/native/tests/tw_refresh_killer
status=0

echo "| platform | write | kill | runs | finished | refreshes | mid-write | mixed | changed | left |"
echo "|---|---|---|---|---|---|---|---|---|---|"
if [[ -x $native ]]; then
  "$native" rounds --rounds "$rounds" --max-delay-ms 300 --seed 1 || status=1
  # Each point of the writing stretched by 2 ms: most kills land inside a write.
  "$native" rounds --rounds "$((rounds / 2))" --max-delay-ms 300 --seed 2 --stretch-us 2000 ||
    status=1
  "$native" rounds --rounds "$((rounds / 2))" --max-delay-ms 300 --seed 3 --stretch-us 2000 \
    --in-place inject || status=1
  "$native" rounds --rounds 50 --max-delay-ms 300 --seed 4 --key-by-key || true
else
  echo "refresh_kills: $native is not built (preset native, target tw_refresh_killer)" >&2
  status=1
fi

source scripts/wine-env.sh
exe=$TW_WINE_BUILD/tests/tw_refresh_killer.exe
if [[ -f $exe ]]; then
  # A Wine process takes a few hundred ms to start: the delays reach past it.
  "$TW_WINE" "$exe" rounds --rounds "$wine_rounds" --max-delay-ms 3000 --seed 5 || status=1
  "$TW_WINE" "$exe" rounds --rounds "$wine_rounds" --max-delay-ms 1500 --seed 6 --stretch-us 2000 \
    --in-place hold || status=1
  "$TW_WINE" "$exe" rounds --rounds 20 --max-delay-ms 1500 --seed 7 --key-by-key || true
else
  echo "refresh_kills: $exe is not built" >&2
  status=1
fi
exit $status

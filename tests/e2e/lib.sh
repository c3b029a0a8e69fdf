# Helpers of the end-to-end tests: sourced by run.sh and by every test it runs.
# Expects: DISPLAY (the private X server), WINEPREFIX, TW_WINE, E2E_EXE, E2E_OUT.

log() { echo "[$(date +%T)] $*"; }
fail() { echo "FAILED: $*"; exit 1; }

# A [KEY] value of a GBK data file, as UTF-8 text without the CR.
ini_value() { iconv -f GBK -t UTF-8 "$1" 2>/dev/null | tr -d '\r' | awk -v k="$2" 'index($0, k "=") == 1 {print substr($0, length(k) + 2); exit}'; }

# expect_ini_values FILE: every "key value" line of standard input names a key
# of the GBK data file FILE and the value it must hold.
expect_ini_values() {
  local key expected
  while read -r key expected; do
    [[ $(ini_value "$1" "$key") == "$expected" ]] ||
      fail "${1##*/}: $key is [$(ini_value "$1" "$key")], expected [$expected]"
  done
}

# expect_served_forecast_cached FILE: the fixture forecast of 杭州, which the
# end-to-end servers serve, lands in the cache file FILE (within 10 s).
expect_served_forecast_cached() {
  local i
  for ((i = 0; i < 40; i++)); do
    [[ $(ini_value "$1" chuanYi_content) == 天气冷* ]] && break
    sleep 0.25
  done
  expect_ini_values "$1" <<'LIST'
city 杭州
week 星期三
date_1 2026-12-16
date_2 2026-12-17
date_3 2026-12-18
date_4 2026-12-19
weather_1 小雪
winDu_1 8℃~1℃
weather_3 中雨
fengLi_3 4-5级
chuanYi_title 冷
date_7 2010-8-13
LIST
}

# Starts the program (or the given executable) under Wine in the background; prints its pid.
start_app() {
  local exe=${1:-$E2E_EXE}
  "$TW_WINE" "$exe" >>"$E2E_OUT/wine.log" 2>&1 &
  echo $!
}

# Waits until a visible window of that exact name exists; prints its id.
# Up to a minute by default: a Wine started after its server was stopped
# boots its services first, which takes half a minute on a loaded machine
# (TW_E2E_WINDOW_WAIT: longer under emulation, tests/e2e/emu32.sh).
wait_for_window() {
  local name=$1 limit=${2:-${TW_E2E_WINDOW_WAIT:-60}} i
  for ((i = 0; i < limit * 4; i++)); do
    local id
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -1)
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.25
  done
  return 1
}

# Ids of the program's X windows whose title is exactly $1, visible or not. The
# title is read from _NET_WM_NAME, so Chinese titles match whatever the locale.
windows_titled() {
  local id
  for id in $(xdotool search --class tolvaneweather.exe 2>/dev/null); do
    xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$1\"" && echo "$id"
  done
}

count_windows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }

# "x y width height" of a window, in root coordinates.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# Succeeds when window $1 lies above window $2 in the stacking order
# (xwininfo lists the root's children from the top down).
stacked_above() {
  local a b
  a=$(printf '0x%x' "$1")
  b=$(printf '0x%x' "$2")
  xwininfo -root -children 2>/dev/null | awk -v a="$a" -v b="$b" '
    $1 == a && !seen {print "a"; seen=1} $1 == b && !seen {print "b"; seen=1}' | grep -qx a
}

# An X client that is not part of Wine, named by a tag; prints its pid. A
# click on its button ends it with the exit code 3 (see xmessage_code). Its
# pid is noted, so the runner ends it after the test.
start_xmessage() {
  local geometry=$1 tag=$2
  rm -f "$E2E_OUT/xmessage-$tag.pid" "$E2E_OUT/xmessage-$tag.rc"
  (
    xmessage -buttons hit:3 -geometry "$geometry" "$tag" >>"$E2E_OUT/xmessage.log" 2>&1 &
    echo $! >"$E2E_OUT/xmessage-$tag.pid"
    echo $! >>"$E2E_OUT/clients.pids"
    wait $!
    echo $? >"$E2E_OUT/xmessage-$tag.rc"
  ) </dev/null >/dev/null 2>&1 &
  local i
  for ((i = 0; i < 40; i++)); do
    [[ -s $E2E_OUT/xmessage-$tag.pid ]] && break
    sleep 0.05
  done
  cat "$E2E_OUT/xmessage-$tag.pid"
}

# The exit code of a tagged xmessage once it has ended, waiting up to $2 seconds; empty while it runs.
xmessage_code() {
  local tag=$1 limit=${2:-0} i
  for ((i = 0; i <= limit * 4; i++)); do
    if [[ -s $E2E_OUT/xmessage-$tag.rc ]]; then
      cat "$E2E_OUT/xmessage-$tag.rc"
      return 0
    fi
    ((limit > 0)) && sleep 0.25
  done
  echo ""
}

screenshot() {
  import -window root "$E2E_OUT/$1.png" 2>>"$E2E_OUT/import.log"
  echo "$E2E_OUT/$1.png"
}

# The colour of one pixel of a screenshot as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# A value of the Windows registry as Wine's own reg tool shows it: "TYPE DATA".
reg_value() {
  local key=$1 name=$2
  "$TW_WINE" reg query "$key" /v "$name" 2>/dev/null | tr -d '\r' |
    awk -v n="$name" '$1 == n {sub(/^[ \t]*[^ \t]+[ \t]+/, ""); print; exit}'
}

# The Windows form of a Linux path, as a program under Wine sees it.
windows_path() { "$TW_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# Asks the program to close as the system does (taskkill without /F runs its
# close handler), then waits until its window is gone and its processes ended.
close_app_and_wait() {
  "$TW_WINE" taskkill /IM TolvaneWeather.exe >>"$E2E_OUT/wine.log" 2>&1
  local i
  for ((i = 0; i < 40; i++)); do
    [[ $(count_windows FormMain) -eq 0 ]] && break
    sleep 0.25
  done
  "$TW_WINESERVER" -w
}

# Ends every Windows process of the private prefix, so the next test starts clean.
reset_wine() {
  "$TW_WINESERVER" -k 2>/dev/null || true
  "$TW_WINESERVER" -w 2>/dev/null || true
}

# A file of the program's data folder in the prefix: PROGRAMFILES + "\TolvaneWeather\".
data_file() {
  local folder
  folder=$("$TW_WINE" cmd /c echo '%PROGRAMFILES%' 2>/dev/null | tr -d '\r')
  echo "$("$TW_WINE" winepath -u "$folder\\TolvaneWeather\\$1" 2>/dev/null | tr -d '\r')"
}

# Removes the program's data folder, so the next start is a first start.
reset_data() {
  [[ -n ${E2E_DATA_DIR:-} ]] || E2E_DATA_DIR=$(dirname "$(data_file weatherConfig.ini)")
  [[ $E2E_DATA_DIR == */TolvaneWeather ]] && rm -rf "$E2E_DATA_DIR"
}

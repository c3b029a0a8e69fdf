#!/usr/bin/env bash
# The shipped 32-bit program on a machine whose kernel runs no 32-bit code:
# its end-to-end checks (and its single-threaded unit tests) with qemu's
# user-mode emulation standing in for the kernel's 32-bit support.
#
#   tests/e2e/emu32.sh [test name ...]     (default: the checks below)
#   tests/e2e/emu32.sh --run command ...   (a command in that emulation)
#
# Where the kernel runs 32-bit code, Wine runs the 32-bit build in every
# suite already: nothing to do here. Elsewhere, in a user namespace of its
# own (so nothing changes for the rest of the machine):
#   - a binfmt_misc instance of the namespace's own runs i386 ELF files with
#     qemu-i386-static (flag F: the emulator is opened now, not looked up in
#     the namespace later);
#   - tests/e2e/emu32/preload.c, preloaded into every 32-bit process, mends
#     two faults of qemu 7.2 that Wine meets (64-bit processes find an empty
#     stand-in at the same "$LIB" path);
#   - WINEDLLOVERRIDES=winedbg.exe=d: a crash ends the process instead of
#     starting the debugger, which hangs under emulation.
# Then tests/e2e/run.sh runs with the 32-bit build (inside the namespace the
# 32-bit Wine runs, so it picks that build and a 32-bit prefix itself).
# qemu 7.2 crashes when several threads of a process run at once: the
# widget's own run does not, and the unit tests run only where single-threaded.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
OUT=${TW_EMU32_OUT:-$ROOT/build/windows/emu32}
QEMU=/usr/bin/qemu-i386-static

# The checks chosen for what 32 and 64 bits make differ (pointer and long
# sizes, structure layout, calling conventions): the first start's files,
# the refresh's requests, cache and pixels against the 64-bit build's and a
# clean stop, the settings saved from the keyboard, the accessibility
# objects read over COM by another process, the proxy path.
CHECKS=(
  test_first_start_installs_every_data_file_byte_exact
  test_emu32_refresh_and_stop_match_the_64_bit_build
  test_keyboard_alone_changes_interval_and_city_and_enter_saves
  test_widget_tree_names_and_the_refresh_buttons_default_action
  test_proxy_from_internet_settings_carries_both_requests
)

# The 32-bit unit tests under emulation: the programs and cases that run on
# one thread. What is left out is named with the reason, never silently.
UNIT_PROGRAMS=(tw_raster_tests tw_dialogs_tests tw_weather_tests tw_app_tests tw_core_tests)
# gtest filters of the cases that run several threads at once (a loopback
# server, a refresh's worker, a writer on a thread of its own, WinHTTP's
# proxy script, which hangs).
UNIT_THREADED_tw_weather_tests='FetchForecast.*:HttpGet.*:GetIPCity.*:HttpGetThroughProxy.*:RefreshTest.*:InternetSettings.*'
UNIT_THREADED_tw_app_tests='RefreshScheduleTest.*:RefreshWindowTest.*'
UNIT_THREADED_tw_core_tests='IniFile.OverlappingWritersInTheProcessLoseNoKey:AbandonedWriter*'
# Programs left out whole: each still crashes or hangs under qemu 7.2 with its
# threaded cases left out, in a case not yet told apart.
UNIT_LEFT_OUT=(
  "tw_scene_tests: crashes in ElementsTest.ImageStartsEmptyAndKeepsItsPictureWhenAFileIsMissingOrBroken"
  "tw_widget_tests: crashes in DisplayUpdateTest.APictureWithoutReadPermissionIsAnError"
  "tw_platform_tests: ends without its summary; a Wine assertion (create_view) in its address-space cases"
)

if [[ ${1:-} != --inside ]]; then
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "emu32: this kernel runs 32-bit code; the suites run the 32-bit program natively"
    exit 0
  fi
  [[ -x $QEMU ]] || { echo "emu32: $QEMU is missing (scripts/install-deps.sh installs qemu-user-static)"; exit 1; }
  [[ -f build/windows/app/TolvaneWeather.exe ]] || { echo "emu32: build/windows is not built"; exit 1; }
  # The 32-bit test programs, which the test command builds only for the
  # kernel that runs them.
  if [[ ${TW_EMU32_BUILD:-1} == 1 ]]; then
    cmake --preset windows >/dev/null && cmake --build --preset windows --target tw_a11y_client tw_send_message "${UNIT_PROGRAMS[@]}" ||
      exit 1
  fi
  rm -rf "$OUT"
  mkdir -p "$OUT/lib/i386-linux-gnu" "$OUT/lib/x86_64-linux-gnu"
  # The shim, against the i386 libc wine32 brings (no i386 development files needed).
  gcc -m32 -O2 -Wall -Wextra -Werror -fPIC -shared -nostdlib -ffreestanding -fno-stack-protector -Wl,-z,defs \
    -o "$OUT/lib/i386-linux-gnu/tw_emu32.so" tests/e2e/emu32/preload.c /usr/lib/i386-linux-gnu/libc.so.6 ||
    exit 1
  echo 'void tw_emu32_stand_in(void) {}' | gcc -x c -shared -nostdlib -o "$OUT/lib/x86_64-linux-gnu/tw_emu32.so" - ||
    exit 1
  # The 64-bit build's prefix for the comparison, made natively while the
  # runner makes the 32-bit one under emulation.
  (
    export WINEPREFIX=$OUT/prefix64 WINEARCH=win64 WINEDEBUG=-all LANG=zh_CN.UTF-8 DISPLAY=
    /usr/lib/wine/wine64 wineboot -i >"$OUT/prefix64.log" 2>&1
    /usr/lib/wine/wineserver64 -w
    touch "$OUT/prefix64.ready"
  ) &
  # A user namespace with a mount and a network namespace of its own. Every
  # user and group is mapped to itself (servers that drop to "nobody" still
  # can): written here, as unshare's own mapping needs newuidmap.
  unshare -U -m -n "$0" --inside "$@" &
  inner=$!
  trap 'kill "$inner" 2>/dev/null' EXIT
  me=$(readlink /proc/self/ns/user)
  for _ in $(seq 500); do
    [[ $(readlink "/proc/$inner/ns/user" 2>/dev/null) != "$me" ]] && break
    sleep 0.02
  done
  echo '0 0 65536' >"/proc/$inner/gid_map" && echo '0 0 65536' >"/proc/$inner/uid_map" ||
    { echo "emu32: no user namespace here"; exit 1; }
  status=0
  wait "$inner" || status=$?
  trap - EXIT
  exit $status
fi
shift
until [[ -n $(cat /proc/self/uid_map) ]]; do sleep 0.02; done

mount -t binfmt_misc none /proc/sys/fs/binfmt_misc || exit 1
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":tw-i386:M::$i386_magic:$i386_mask:$QEMU:F" >/proc/sys/fs/binfmt_misc/register || exit 1
ip link set lo up
export LD_PRELOAD="$OUT/\$LIB/tw_emu32.so" WINEDLLOVERRIDES=winedbg.exe=d
/usr/lib/wine/wine --version >/dev/null 2>&1 || { echo "emu32: the 32-bit Wine does not start under $QEMU"; exit 1; }

export TW_E2E_BUILD=${TW_EMU32_BUILD_DIR:-build/windows} TW_E2E_WORKERS=1 TW_E2E_EXTRA_SUITES=$ROOT/tests/e2e/emu32/compare_tests.sh
export EMU32_REF_BUILD=$ROOT/build/windows64 EMU32_REF_PREFIX=$OUT/prefix64
# Emulated, a test takes two to three times as long, and the first Wine
# program of a fresh prefix took over a minute to show its window once.
export E2E_BUDGET_test_emu32_refresh_and_stop_match_the_64_bit_build=360 TW_E2E_BUDGET=180 TW_E2E_WINDOW_WAIT=150
if [[ ${1:-} == --run ]]; then
  shift
  exec "$@"
fi
status=0
echo "emu32: the 32-bit program under $($QEMU --version | head -1)"
end_reference_wine() { WINEPREFIX=$EMU32_REF_PREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; }
if (($# > 0)); then
  tests/e2e/run.sh "$@" || status=1
  end_reference_wine
  exit $status
fi
tests/e2e/run.sh "${CHECKS[@]}" || status=1
end_reference_wine

# The end-to-end runner's 32-bit prefix: made once already.
TW_WINEPREFIX=$ROOT/build/windows/e2e/wineprefix source scripts/wine-env.sh
echo "== 32-bit unit tests under emulation (one thread at a time)"
printf 'skipped under emulation: %s\n' "${UNIT_LEFT_OUT[@]}"
for program in "${UNIT_PROGRAMS[@]}"; do
  exe=build/windows/tests/$program.exe
  [[ -f $exe ]] || { echo "$program: not built"; status=1; continue; }
  skip_name=UNIT_THREADED_$program
  filter=${!skip_name:-}
  if [[ -n $filter ]]; then
    echo "$program: cases skipped under emulation (several threads at once crash qemu 7.2): ${filter//:/ }"
  fi
  echo "== $program"
  # A hang under emulation fails the lane instead of holding it.
  timeout 300 "$TW_WINE" "$exe" --gtest_brief=1 ${filter:+--gtest_filter="-$filter"} || status=1
done
exit $status

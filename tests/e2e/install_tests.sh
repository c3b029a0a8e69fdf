# End-to-end tests of the Windows Installer package: built from the build
# under test (the same WiX source as the shipped package, the build's own
# architecture), installed, upgraded and removed silently with Wine's msiexec
# as an administrator would. run.sh gives each test an empty data folder.

INSTALL_ROOT=$(cd "$E2E_DIR/../.." && pwd)
RUN_KEY='Software\Microsoft\Windows\CurrentVersion\Run'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# Installing and removing under Wine takes tens of seconds on a busy machine.
E2E_BUDGET_test_silent_install_start_autostart_and_silent_removal=300
E2E_BUDGET_test_upgrade_keeps_the_settings_and_leaves_one_entry=300

# Builds the package of the build under test into $E2E_OUT; prints its path.
make_package() { # [version]
  local msi=$E2E_OUT/packages/TolvaneWeather-${1:-build}.msi
  "$INSTALL_ROOT/packaging/windows/make-msi.sh" "$E2E_BUILD" "$msi" ${1:+"$1"} >&2 || return 1
  echo "$msi"
}

# The version the build gave the program.
build_version() { sed -n 's/^#define TW_VERSION_TEXT "\(.*\)"$/\1/p' "$E2E_BUILD/app/TolvaneWeatherVersion.h"; }

msiexec() { # /i or /x, package
  log "msiexec $1 $(basename "$2")"
  "$TW_WINE" msiexec "$1" "$(windows_path "$2")" /qn >>"$E2E_OUT/wine.log" 2>&1
}

# The installed-programs entries named "Tolvane Weather", one line each:
# "ProductCode|DisplayVersion|Publisher|size", the size in KB as Windows
# Installer computed it (EstimatedSize) or as the package states it (Size;
# Wine leaves the first 0).
programs_entries() {
  "$TW_WINE" reg query "$UNINSTALL_KEY" /s 2>/dev/null | tr -d '\r' | awk '
    function flush() {
      if (name == "Tolvane Weather") print code "|" version "|" publisher "|" (estimated != "" ? estimated : size)
    }
    /^HKEY_/ { flush(); code = $0; sub(/.*\\/, "", code); name = version = publisher = size = estimated = ""; next }
    $1 == "DisplayName" { sub(/^[ \t]*DisplayName[ \t]+REG_SZ[ \t]+/, ""); name = $0 }
    $1 == "DisplayVersion" && NF == 3 { version = $3 }
    $1 == "Publisher" && NF == 3 { publisher = $3 }
    $1 == "EstimatedSize" && $3 != "0x0" { estimated = $3 }
    $1 == "Size" && NF == 3 { size = $3 }
    END { flush() }'
}

# The icon Windows Installer registered for the product (the installed-programs
# list shows it), as a Linux path; empty when none is registered.
product_icon() {
  local icon
  icon=$("$TW_WINE" reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    awk '$1 == "ProductIcon" { icon = $3 } $1 == "ProductName" && $0 ~ /Tolvane Weather$/ { print icon; exit }')
  [[ -n $icon ]] && "$TW_WINE" winepath -u "$icon" 2>/dev/null | tr -d '\r'
}

# A test starts without any installed copy, whatever an earlier test left.
remove_installed_products() {
  local code
  for code in $(programs_entries | cut -d'|' -f1); do
    "$TW_WINE" msiexec /x "$code" /qn >>"$E2E_OUT/wine.log" 2>&1
  done
  [[ -z $(programs_entries) ]] || fail "an installed copy cannot be removed: $(programs_entries)"
}

# "version|publisher" of the single entry, or a complaint.
check_single_entry() {
  local entries entry_version entry_publisher entry_size
  entries=$(programs_entries)
  log "installed-programs entries: $entries"
  [[ -n $entries && $(wc -l <<<"$entries") -eq 1 ]] || fail "installed-programs entries: [$entries]"
  IFS='|' read -r _ entry_version entry_publisher entry_size <<<"$entries"
  [[ $entry_version == "$(build_version)" ]] || fail "entry version [$entry_version]"
  [[ $entry_publisher == Tolvane ]] || fail "entry publisher [$entry_publisher]"
  ((entry_size > 0)) || fail "entry without a size"
  [[ -s $(product_icon) ]] || fail "no product icon registered"
}

# The FileVersion text of a program's version information.
file_version() { strings -el "$1" | grep -A1 -x FileVersion | tail -1; }

# Running copies of the program in this test's Wine prefix (other Wine
# prefixes on the machine may run theirs).
widget_processes() {
  local pid count=0
  for pid in $(pgrep -f 'TolvaneWeather\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && count=$((count + 1))
  done
  echo "$count"
}

# Where the package installs, as a Linux path and as the program sees it: the
# data folder, %ProgramFiles%\TolvaneWeather\. Each Wine call costs seconds on a
# busy machine, so they are asked once per test.
install_folders() {
  INSTALL_DIR=$(dirname "$(data_file weatherConfig.ini)")
  INSTALLED_EXE=$INSTALL_DIR/TolvaneWeather.exe
  INSTALLED_EXE_WIN=$(windows_path "$INSTALLED_EXE")
}

# Starts the installed program by its Windows path, as the Start menu would,
# and waits for its widget.
start_installed() {
  log "start $INSTALLED_EXE_WIN"
  (cd "$INSTALL_DIR" && "$TW_WINE" "$INSTALLED_EXE_WIN" >>"$E2E_OUT/wine.log" 2>&1 &)
  wait_for_window FormMain 45 >/dev/null || fail "the installed program shows no widget"
}

test_silent_install_start_autostart_and_silent_removal() {
  local msi name
  msi=$(make_package) || fail "no package"
  install_folders
  remove_installed_products
  msiexec /i "$msi" || fail "installation failed"
  [[ -f $INSTALLED_EXE ]] || fail "no installed program at $INSTALLED_EXE"
  check_single_entry
  find "$WINEPREFIX/drive_c" -iname 'Tolvane Weather.lnk' | grep -q . || fail "no Start-menu shortcut"

  start_installed
  for name in weatherConfig.ini CacheInfo.ini icons/weatherICO.ini icons/31.png; do
    [[ -f $INSTALL_DIR/$name ]] || fail "$name not installed by the program"
  done
  # autoRun=1 (the template's): the start wrote the value with the installed path.
  [[ $(reg_value "HKLM\\$RUN_KEY" TolvaneWeather) == "REG_EXPAND_SZ    \"$INSTALLED_EXE_WIN\"" ]] ||
    fail "Run value is [$(reg_value "HKLM\\$RUN_KEY" TolvaneWeather)]"
  # A copy left in the user's key by a run without the rights goes too.
  "$TW_WINE" reg add "HKCU\\$RUN_KEY" /v TolvaneWeather /t REG_EXPAND_SZ /d "\"$INSTALLED_EXE_WIN\"" /f \
    >>"$E2E_OUT/wine.log" 2>&1
  grep -q '^formLeft=' "$INSTALL_DIR/weatherConfig.ini" && fail "a position before any close"

  msiexec /x "$msi" || fail "removal failed"
  [[ $(count_windows FormMain) -eq 0 ]] || fail "the widget still shows"
  [[ $(widget_processes) -eq 0 ]] || fail "the program still runs"
  # It was asked to close, not killed: its close handler stored the position.
  grep -q '^formLeft=' "$INSTALL_DIR/weatherConfig.ini" || fail "the close handler did not run"
  [[ ! -e $INSTALLED_EXE ]] || fail "the program file is still there"
  [[ -z $(reg_value "HKLM\\$RUN_KEY" TolvaneWeather) ]] || fail "machine-wide Run value left"
  [[ -z $(reg_value "HKCU\\$RUN_KEY" TolvaneWeather) ]] || fail "per-user Run value left"
  [[ -z $(programs_entries) ]] || fail "installed-programs entry left: $(programs_entries)"
  find "$WINEPREFIX/drive_c" -iname 'Tolvane Weather.lnk' | grep -q . && fail "shortcut left"
  # The user's settings and cache are data, kept as Windows programs keep them.
  for name in weatherConfig.ini CacheInfo.ini icons/weatherICO.ini icons/31.png; do
    [[ -f $INSTALL_DIR/$name ]] || fail "$name was removed with the program"
  done
}

test_upgrade_keeps_the_settings_and_leaves_one_entry() {
  local old new
  old=$(make_package 0.9.0) || fail "no old package"
  new=$(make_package) || fail "no package"
  install_folders
  remove_installed_products
  msiexec /i "$old" || fail "installation of 0.9.0 failed"
  start_installed
  # A setting the user changed (as the settings dialog writes it).
  sed -i 's/^interval=120\r$/interval=45\r/' "$INSTALL_DIR/weatherConfig.ini"
  grep -q $'^interval=45\r$' "$INSTALL_DIR/weatherConfig.ini" || fail "the setting was not changed"

  msiexec /i "$new" || fail "upgrade failed"
  check_single_entry
  [[ $(count_windows FormMain) -eq 0 && $(widget_processes) -eq 0 ]] ||
    fail "the running widget was not closed for the upgrade"
  grep -q $'^interval=45\r$' "$INSTALL_DIR/weatherConfig.ini" || fail "the changed setting was lost"
  grep -q '^formLeft=' "$INSTALL_DIR/weatherConfig.ini" || fail "the close handler did not run"
  [[ -f $INSTALL_DIR/CacheInfo.ini ]] || fail "the cache was lost"
  [[ $(file_version "$INSTALLED_EXE") == "$(build_version)" ]] ||
    fail "installed program's version [$(file_version "$INSTALLED_EXE")]"
  # An upgrade is no removal: the autostart value stays.
  [[ -n $(reg_value "HKLM\\$RUN_KEY" TolvaneWeather) ]] || fail "the upgrade removed the Run value"
  start_installed
}

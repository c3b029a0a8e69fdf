# End-to-end tests of the Windows Installer package: built from the build
# under test (the same WiX source as the shipped package, the build's own
# architecture), installed, upgraded and removed silently with Wine's msiexec
# as an administrator would. run.sh gives each test an empty data folder.

INSTALL_ROOT=$(cd "$E2E_DIR/../.." && pwd)
RUN_KEY='Software\Microsoft\Windows\CurrentVersion\Run'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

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
# "DisplayVersion|Publisher|DisplayIcon|EstimatedSize".
programs_entries() {
  "$TW_WINE" reg query "$UNINSTALL_KEY" /s 2>/dev/null | tr -d '\r' | awk '
    function flush() { if (name == "Tolvane Weather") print version "|" publisher "|" icon "|" size }
    /^HKEY_/ { flush(); name = version = publisher = icon = size = ""; next }
    $1 == "DisplayName" { sub(/^[ \t]*DisplayName[ \t]+REG_SZ[ \t]+/, ""); name = $0 }
    $1 == "DisplayVersion" { version = $NF }
    $1 == "Publisher" { publisher = $NF }
    $1 == "DisplayIcon" { icon = ($NF != "" ? "icon" : "") }
    $1 == "EstimatedSize" { size = $NF }
    END { flush() }'
}

# The FileVersion text of a program's version information.
file_version() { strings -el "$1" | grep -A1 -x FileVersion | tail -1; }

widget_processes() { pgrep -f 'TolvaneWeather\.exe' | wc -l; }

installed_exe() { data_file TolvaneWeather.exe; }

# Starts the installed program by its Windows path, as the Start menu would,
# and waits for its widget.
start_installed() {
  local exe
  exe=$(windows_path "$(installed_exe)")
  (cd "$(dirname "$(installed_exe)")" && "$TW_WINE" "$exe" >>"$E2E_OUT/wine.log" 2>&1 &)
  wait_for_window FormMain >/dev/null || fail "the installed program shows no widget"
}

test_silent_install_start_autostart_and_silent_removal() {
  local msi folder exe_path entries
  msi=$(make_package) || fail "no package"
  msiexec /i "$msi" || fail "installation failed"
  [[ -f $(installed_exe) ]] || fail "no installed program at $(installed_exe)"
  folder=$(dirname "$(installed_exe)")
  entries=$(programs_entries)
  log "installed-programs entry: $entries"
  [[ $(wc -l <<<"$entries") -eq 1 && ${entries%%|*} == "$(build_version)" ]] ||
    fail "installed-programs entries: [$entries]"
  [[ $entries == *"|Tolvane|icon|"* ]] || fail "entry without publisher or icon: [$entries]"
  find "$WINEPREFIX/drive_c" -iname 'Tolvane Weather.lnk' | grep -q . || fail "no Start-menu shortcut"

  start_installed
  for name in weatherConfig.ini CacheInfo.ini icons/weatherICO.ini icons/31.png; do
    [[ -f $folder/$name ]] || fail "$name not installed by the program"
  done
  # autoRun=1 (the template's): the start wrote the value with the installed path.
  exe_path=$(windows_path "$(installed_exe)")
  [[ $(reg_value "HKLM\\$RUN_KEY" TolvaneWeather) == "REG_EXPAND_SZ    \"$exe_path\"" ]] ||
    fail "Run value is [$(reg_value "HKLM\\$RUN_KEY" TolvaneWeather)]"
  # A copy left in the user's key by a run without the rights goes too.
  "$TW_WINE" reg add "HKCU\\$RUN_KEY" /v TolvaneWeather /t REG_EXPAND_SZ /d "\"$exe_path\"" /f \
    >>"$E2E_OUT/wine.log" 2>&1
  grep -q '^formLeft=' "$folder/weatherConfig.ini" && fail "a position before any close"

  msiexec /x "$msi" || fail "removal failed"
  [[ $(count_windows FormMain) -eq 0 ]] || fail "the widget still shows"
  [[ $(widget_processes) -eq 0 ]] || fail "the program still runs"
  # It was asked to close, not killed: its close handler stored the position.
  grep -q '^formLeft=' "$folder/weatherConfig.ini" || fail "the close handler did not run"
  [[ ! -e $(installed_exe) ]] || fail "the program file is still there"
  [[ -z $(reg_value "HKLM\\$RUN_KEY" TolvaneWeather) ]] || fail "machine-wide Run value left"
  [[ -z $(reg_value "HKCU\\$RUN_KEY" TolvaneWeather) ]] || fail "per-user Run value left"
  [[ -z $(programs_entries) ]] || fail "installed-programs entry left: $(programs_entries)"
  find "$WINEPREFIX/drive_c" -iname 'Tolvane Weather.lnk' | grep -q . && fail "shortcut left"
  # The user's settings and cache are data, kept as Windows programs keep them.
  for name in weatherConfig.ini CacheInfo.ini icons/weatherICO.ini icons/31.png; do
    [[ -f $folder/$name ]] || fail "$name was removed with the program"
  done
}

test_upgrade_keeps_the_settings_and_leaves_one_entry() {
  local old new folder entries
  old=$(make_package 0.9.0) || fail "no old package"
  new=$(make_package) || fail "no package"
  msiexec /i "$old" || fail "installation of 0.9.0 failed"
  start_installed
  folder=$(dirname "$(installed_exe)")
  # A setting the user changed (as the settings dialog writes it).
  sed -i 's/^interval=120\r$/interval=45\r/' "$folder/weatherConfig.ini"
  grep -q $'^interval=45\r$' "$folder/weatherConfig.ini" || fail "the setting was not changed"

  msiexec /i "$new" || fail "upgrade failed"
  entries=$(programs_entries)
  log "installed-programs entries after the upgrade: $entries"
  [[ $(wc -l <<<"$entries") -eq 1 && ${entries%%|*} == "$(build_version)" ]] ||
    fail "installed-programs entries: [$entries]"
  [[ $(count_windows FormMain) -eq 0 && $(widget_processes) -eq 0 ]] ||
    fail "the running widget was not closed for the upgrade"
  grep -q $'^interval=45\r$' "$folder/weatherConfig.ini" || fail "the changed setting was lost"
  grep -q '^formLeft=' "$folder/weatherConfig.ini" || fail "the close handler did not run"
  [[ -f $folder/CacheInfo.ini ]] || fail "the cache was lost"
  [[ $(file_version "$(installed_exe)") == "$(build_version)" ]] ||
    fail "installed program's version [$(file_version "$(installed_exe)")]"
  # An upgrade is no removal: the autostart value stays.
  [[ -n $(reg_value "HKLM\\$RUN_KEY" TolvaneWeather) ]] || fail "the upgrade removed the Run value"
  start_installed
}

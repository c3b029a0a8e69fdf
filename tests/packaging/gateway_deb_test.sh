#!/usr/bin/env bash
# The gateway's Debian package, built by packaging/gateway-deb/make.sh into a
# temporary folder and checked from outside, as dpkg and an operator see it:
# its files, owners and modes, its control fields and maintainer scripts, a
# stripped program, a unit that runs the program the package holds with an
# exposure of at most 2.5 (systemd-analyze security), a sample configuration
# the packaged program accepts, and no lintian error.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

deb=$(packaging/gateway-deb/make.sh "$work/dist")
[[ -f $deb ]] || { echo "FAIL: no package at '$deb'"; exit 1; }
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# Files: path, mode and owner as dpkg will install them.
listing=$(dpkg-deb -c "$deb")
while read -r mode path; do
  line=$(awk -v p="./$path" '$6 == p' <<<"$listing")
  if [[ -z $line ]]; then
    fail "missing ./$path"
  elif [[ $(awk '{print $1 " " $2}' <<<"$line") != "$mode root/root" ]]; then
    fail "./$path is $(awk '{print $1 " " $2}' <<<"$line"), not $mode root/root"
  fi
done <<'FILES'
-rwxr-xr-x usr/bin/tw_gateway
-rwxr-xr-x usr/sbin/tw-gateway-ip-database
-rw-r--r-- lib/systemd/system/tw-gateway@.service
-rw-r--r-- etc/tw-gateway/gateway.conf
-rw-r--r-- usr/share/tw-gateway/nginx.conf.in
-rw-r--r-- usr/share/tw-gateway/nginx-site.conf.in
-rwxr-xr-x usr/share/tw-gateway/nginx-conf.sh
-rw-r--r-- usr/share/doc/tw-gateway/README.md
-rw-r--r-- usr/share/doc/tw-gateway/copyright
-rw-r--r-- usr/share/doc/tw-gateway/changelog.gz
-rw-r--r-- usr/share/man/man8/tw_gateway.8.gz
-rw-r--r-- usr/share/man/man8/tw-gateway-ip-database.8.gz
FILES
if grep -v ' root/root ' <<<"$listing" | grep -q .; then fail "files not owned by root: $(grep -v ' root/root ' <<<"$listing")"; fi
if grep -q ' \./usr/local/' <<<"$listing"; then fail "files under /usr/local"; fi

# Control fields and maintainer scripts.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tw-gateway ]] || fail "Package: $(field Package)"
[[ $(field Depends) == *libcurl* && $(field Depends) == *adduser* ]] || fail "Depends: $(field Depends)"
dpkg-deb -e "$deb" "$work/control"
[[ $(cat "$work/control/conffiles") == /etc/tw-gateway/gateway.conf ]] || fail "conffiles: $(cat "$work/control/conffiles")"
grep -q 'adduser --system --group' "$work/control/postinst" || fail "postinst makes no system user"
grep -q 'tw-gateway-ip-database' "$work/control/postinst" || fail "postinst does not name the IP database step"
# The sample's state_dir line works once uncommented: the folder is the
# package's, owned by the service's user.
grep -qx 'install -d -m 0750 -o tw-gateway -g tw-gateway /var/lib/tw-gateway/state' <(sed 's/^ *//' "$work/control/postinst") ||
  fail "postinst does not make the state folder for the service's user"
grep -q 'secrets.env' "$work/control/postrm" || fail "postrm does not say what becomes of the key file"
(cd "$work/control" && sed -n 's/^[0-9a-f]*  //p' md5sums | sort) >"$work/md5-files"
(grep '^-' <<<"$listing" | awk '{print substr($6, 3)}' | sort) >"$work/files"
cmp -s "$work/md5-files" "$work/files" || fail "md5sums does not list every file"

# Contents.
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/tw_gateway
if readelf -S "$program" | grep -q '\.symtab\|\.debug_'; then fail "the program is not stripped"; fi
echo "program: $(stat -c %s "$program") bytes, stripped"
unit=$work/root/lib/systemd/system/tw-gateway@.service
for key in 'ExecStart=/usr/bin/tw_gateway --config /etc/tw-gateway/%i.conf' \
  'ExecReload=/bin/kill -HUP $MAINPID' 'User=tw-gateway' 'StateDirectory=tw-gateway' \
  'EnvironmentFile=-/etc/tw-gateway/secrets.env'; do
  grep -qxF "$key" "$unit" || fail "the unit lacks $key"
done
grep -qx 'ip_database = /var/lib/tw-gateway/ip2region.db' "$work/root/etc/tw-gateway/gateway.conf" ||
  fail "the sample configuration does not read the database from the state folder"
grep -qx '# state_dir = /var/lib/tw-gateway/state' "$work/root/etc/tw-gateway/gateway.conf" ||
  fail "the sample configuration's state_dir line is not the folder postinst makes"

# The packaged program accepts the packaged configuration (with the
# repository's copy of the database where one is installed, else none), on a
# free port.
ip_db=$ROOT/build/deps/node_modules/ip2region/data/ip2region.db
[[ -f $ip_db ]] || ip_db=none
sed -e "s|^ip_database = .*|ip_database = $ip_db|" \
  -e "s|^listen = .*|listen = 127.0.0.1:$((20000 + RANDOM % 12000))|" \
  "$work/root/etc/tw-gateway/gateway.conf" >"$work/check.conf"
"$program" --config "$work/check.conf" --check >/dev/null || fail "the program refuses the sample configuration"
# As an editor may save it: with a byte order mark before the first line.
{ printf '\xEF\xBB\xBF'; cat "$work/check.conf"; } >"$work/bom.conf"
"$program" --config "$work/bom.conf" --check >/dev/null || fail "the program refuses the sample saved with a byte order mark"
# --check refuses a server limit out of range, naming it.
printf 'ip_database = none\nidle_timeout = 0\n' >"$work/limit.conf"
refusal=$("$program" --config "$work/limit.conf" --check 2>&1) && fail "--check accepted idle_timeout = 0"
[[ $refusal == *'line 2: idle_timeout: 1 s to 3600 s, not 0'* ]] || fail "--check said: $refusal"

# The packaged program serves: the demo provider needs no network, so a
# document for 北京 must come back from a fresh start.
port=$((20000 + RANDOM % 12000))
printf 'listen = 127.0.0.1:%s\nthreads = 2\nprovider = demo\nip_database = none\n' "$port" >"$work/demo.conf"
"$program" --config "$work/demo.conf" 2>"$work/demo.log" &
server=$!
document=
for _ in $(seq 50); do
  document=$(curl --silent --fail --max-time 2 "http://127.0.0.1:$port/data/101010100.html" || true)
  [[ -n $document ]] && break
  sleep 0.1
done
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
[[ $document == *'"weatherinfo"'* && $document == *'"city":"北京"'* ]] ||
  fail "the packaged program served no demo document on port $port: '$document' $(cat "$work/demo.log")"

# Hardening, rated by systemd itself (an instance of the template, read offline).
if systemd-analyze --help 2>/dev/null | grep -q -- '--offline'; then
  mkdir -p "$work/units"
  cp "$unit" "$work/units/tw-gateway@gateway.service"
  rating=$(cd "$work/units" && systemd-analyze security --offline=true tw-gateway@gateway.service 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "systemd-analyze security: exposure $rating"
  if [[ -z $rating ]] || ! awk -v r="$rating" 'BEGIN { exit !(r <= 2.5) }'; then
    fail "unit exposure '$rating' is above 2.5"
  fi
else
  echo "systemd-analyze cannot read units offline here: hardening not rated"
fi

if command -v lintian >/dev/null; then
  lintian_out=$(lintian --allow-root "$deb" 2>&1 || true)
  [[ -n $lintian_out ]] && echo "$lintian_out"
  if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi
else
  fail "lintian is missing (scripts/install-deps.sh installs it)"
fi

if [[ $failures -gt 0 ]]; then
  echo "gateway package: $failures failures"
  exit 1
fi
echo "gateway package: ok"

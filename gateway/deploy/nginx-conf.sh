#!/usr/bin/env bash
# Fills the nginx templates beside this script.
#
#   nginx-conf.sh site FILE FORECAST_LISTEN LOCATION_LISTEN GATEWAYS CACHE_DIR LOG_DIR
#       the site file alone, for a distribution's nginx (conf.d)
#   nginx-conf.sh standalone DIR FORECAST_LISTEN LOCATION_LISTEN GATEWAYS [WORKERS]
#       DIR/nginx.conf and the site file it includes, everything under DIR
#       (run: nginx -p DIR -e DIR/nginx-error.log -c DIR/nginx.conf)
#
# GATEWAYS: the gateway copies as "127.0.0.1:8780 127.0.0.1:8781".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  sed -n '2,10p' "$0" >&2
  exit 2
}

# Refuses what would break out of the value it fills.
check() {
  [[ $2 =~ ^[A-Za-z0-9_./:\ -]*$ ]] || { echo "nginx-conf.sh: unusable $1: $2" >&2; exit 2; }
}

site() {
  local out=$1 forecast=$2 location=$3 gateways=$4 cache=$5 logs=$6 servers="" g
  for name in forecast location gateways cache logs; do check "$name" "${!name}"; done
  # A copy that fails once is left out for 10 s, then tried again.
  for g in $gateways; do servers+="server $g max_fails=1 fail_timeout=10s; "; done
  [[ -n $servers ]] || usage
  # The comments keep their placeholders, where they explain them.
  sed -e "/^ *#/!{s|@FORECAST_LISTEN@|$forecast|;s|@LOCATION_LISTEN@|$location|;s|@GATEWAYS@|$servers|}" \
    -e "/^ *#/!{s|@CACHE_DIR@|$cache|g;s|@LOG_DIR@|$logs|g}" "$here/nginx-site.conf.in" >"$out"
}

case ${1:-} in
  site)
    [[ $# -eq 7 ]] || usage
    site "$2" "$3" "$4" "$5" "$6" "$7"
    ;;
  standalone)
    [[ $# -eq 5 || $# -eq 6 ]] || usage
    dir=$(cd "$2" && pwd) workers=${6:-auto}
    check dir "$dir"
    check workers "$workers"
    site "$dir/tw-gateway-site.conf" "$3" "$4" "$5" "$dir/cache" "$dir"
    sed -e "/^ *#/!{s|@DIR@|$dir|g;s|@WORKERS@|$workers|}" "$here/nginx.conf.in" >"$dir/nginx.conf"
    ;;
  *) usage ;;
esac

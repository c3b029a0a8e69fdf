#!/usr/bin/env bash
# Installs the ip2region npm package, pinned, into build/deps (not
# committed), for its data file data/ip2region.db: the offline IP-to-region
# data of the ip2region project (Apache-2.0) that the gateway reads.
# Idempotent, one line when it installs; without npm it says so and leaves the gateway
# without location data (GET / then names no city).
set -euo pipefail
cd "$(dirname "$0")/../.."
version=2.3.0
dir=build/deps
manifest=$dir/node_modules/ip2region/package.json
if [[ -f $manifest ]] && grep -q "\"version\": \"$version\"" "$manifest"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing: the gateway's IP database (ip2region@$version) is not installed"
  exit 0
fi
mkdir -p "$dir"
echo "-- installing the gateway's IP database (npm: ip2region@$version) ..."
npm install --prefix "$dir" --no-save --no-audit --no-fund --ignore-scripts --legacy-peer-deps \
  "ip2region@$version" >/dev/null

#!/usr/bin/env bash
# Runs the widget. The real window arrives with the Windows program; until
# then this builds the portable core and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
echo "The widget window is not built yet; the portable core is."

#!/usr/bin/env bash
# The 32-bit program must compute as the 64-bit and native builds do: no x87
# arithmetic in our own code, whose 80-bit intermediates round differently
# from SSE2 (it moved glyph edges by a pixel once). Loads, stores and integer
# conversions through the x87 stack are exact and allowed; the i386 calling
# convention returns floating-point values there. The runtime libraries
# (libm's sin, pow ...) are not ours and are not checked.
#
#   scripts/check-x87.sh [build folder]      (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
objdump=i686-w64-mingw32-objdump
mapfile -t objects < <(find "$build" \( -name '*.obj' -o -name '*.o' \) -path '*/CMakeFiles/tw_*' | sort)
[[ ${#objects[@]} -gt 0 ]] || { echo "check-x87: no objects under $build"; exit 1; }
arith='\bf(i?add|i?sub|i?subr|i?mul|i?div|i?divr)p?\b|\bf(sqrt|sin|cos|sincos|ptan|patan|2xm1|yl2x|yl2xp1|scale|rndint|prem1?)\b'
found=0
for object in "${objects[@]}"; do
  hits=$("$objdump" -d --no-show-raw-insn "$object" | grep -E "^\s+[0-9a-f]+:\s+($arith)" || true)
  if [[ -n $hits ]]; then
    echo "check-x87: x87 arithmetic in ${object#"$build"/}:"
    echo "$hits" | head -5 | sed 's/^/    /'
    found=1
  fi
done
if [[ $found -eq 0 ]]; then
  echo "check-x87: ${#objects[@]} objects of the 32-bit build, no x87 arithmetic"
fi
exit $found

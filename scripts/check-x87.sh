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
arith='^f(i?add|i?sub|i?subr|i?mul|i?div|i?divr)p?[slt]?$|^f(sqrt|sin|cos|sincos|ptan|patan|2xm1|yl2x|yl2xp1|scale|rndint|prem1?)$'
found=0
for object in "${objects[@]}"; do
  # The one exception: converting an unsigned 64-bit integer loads it as a
  # signed one (fild) and adds 2^64 when it was negative. The x87 unit works
  # with a 64-bit mantissa here, so both steps are exact and only the store
  # to a double rounds, once, as the SSE2 sequence of 64-bit code does.
  hits=$("$objdump" -d --no-show-raw-insn "$object" | awk -v arith="$arith" '
    BEGIN { since_fild = 99 }
    /^ +[0-9a-f]+:\t/ {
      split($0, field, "\t"); mnemonic = field[2]; sub(/ .*/, "", mnemonic)
      if (mnemonic ~ /^fild/) { since_fild = 0 } else { ++since_fild }
      if (mnemonic ~ arith && !(mnemonic ~ /^fadd[sl]?$/ && since_fild <= 3)) print
    }')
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

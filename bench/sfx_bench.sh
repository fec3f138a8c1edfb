#!/usr/bin/env bash
# Times QV21U expanding a self-extracting file of more than 20 MB (two
# members of method 10, two of method 11) into a folder, with hyperfine.
#   bench/sfx_bench.sh [BUILD_DIR]   (a Release build holding QV21U and arcpack;
#                                     default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
b="$(cd "${1:-$root/build/release}" && pwd)"
for tool in "$b/lib/installkit/QV21U" "$b/arcpack"; do
  [ -x "$tool" ] || { echo "missing $tool (build QV21U and arcpack first)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Text-like data that packs to about three quarters: base64 lines of
# seeded random bytes, 7.5 MB a member.
python3 - <<'PY'
import base64, random
for i, name in enumerate(["LZW1.DAT", "LZW2.DAT", "TREE1.DAT", "TREE2.DAT"]):
    rng = random.Random(i + 1)
    raw = rng.randbytes(7_500_000 * 3 // 4)
    with open(name, "wb") as f:
        f.write(base64.encodebytes(raw))
PY
"$b/arcpack" create BENCH.ARC -m 10 LZW1.DAT LZW2.DAT -m 11 TREE1.DAT TREE2.DAT >/dev/null
"$b/arcpack" sfx QV21U BENCH.ARC QV21U.EXE
expanded=$(cat LZW1.DAT LZW2.DAT TREE1.DAT TREE2.DAT | wc -c)
packed=$(stat -c %s QV21U.EXE)
echo "self-extracting file: $packed bytes; expands to $expanded bytes"

export DOS_DRIVES="C $work"
hyperfine --warmup 1 --runs 5 --export-json times.json \
  --prepare "rm -rf '$work/OUT'" \
  "./QV21U.EXE /N /W C:\\OUT"

# Check the output once, then give the speed.
for f in LZW1.DAT LZW2.DAT TREE1.DAT TREE2.DAT; do cmp "$f" "OUT/$f"; done
python3 - "$expanded" "$packed" <<'PY'
import json, sys
expanded, packed = int(sys.argv[1]), int(sys.argv[2])
mean = json.load(open("times.json"))["results"][0]["mean"]
print(f"mean {mean:.3f} s: {expanded / mean / 1e6:.1f} MB/s of output, "
      f"{packed / mean / 1e6:.1f} MB/s of self-extracting file")
PY

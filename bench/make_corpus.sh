#!/usr/bin/env bash
# Builds the two packing corpora of scripts/bench from what the machine has:
#   bench/make_corpus.sh DIR [MB]
# DIR/text: man pages (decompressed) and then documentation from
# /usr/share/doc, one file a member, MB MiB in all (default 24); DIR/bin:
# ELF executables from /usr/bin and /usr/sbin (under 8 MB each), MB MiB.
# Members are named T00001.TXT, E00001.EXE, ...; the last file of each is
# cut to make the size exact. The lists are sorted, so one machine always
# gives the same corpus.
set -euo pipefail
out="$1"
limit=$(( ${2:-24} * 1024 * 1024 ))
rm -rf "$out"
mkdir -p "$out/text" "$out/bin"

n=0 total=0 dir="" ext=""
add() {  # COMMAND...: its output becomes the next member file
  local f
  n=$((n + 1))
  f=$(printf '%s/%c%05d.%s' "$dir" "${ext:0:1}" "$n" "$ext")
  "$@" 2>/dev/null | head -c $((limit - total)) >"$f" || true
  total=$((total + $(stat -c %s "$f")))
}

dir="$out/text" ext=TXT
while IFS= read -r f; do
  [ "$total" -lt $((limit * 3 / 4)) ] || break
  add gzip -dc "$f"
done < <(find /usr/share/man/man[1-8] -name '*.gz' -type f | LC_ALL=C sort)
while IFS= read -r f; do
  [ "$total" -lt "$limit" ] || break
  case "$f" in
    *.gz) add gzip -dc "$f" ;;
    *) add cat "$f" ;;
  esac
done < <(find /usr/share/doc -type f \( -name '*.gz' -o -name 'README*' -o -name '*.txt' \
           -o -name '*.md' -o -name NEWS -o -name TODO \) | LC_ALL=C sort)

n=0 total=0 dir="$out/bin" ext=EXE
while IFS= read -r f; do
  [ "$total" -lt "$limit" ] || break
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  add cat "$f"
done < <(find /usr/bin /usr/sbin -maxdepth 1 -type f -size -8M | LC_ALL=C sort)
find "$out" -type f -empty -delete
echo "corpus: $(ls "$out/text" | wc -l) text files, $(ls "$out/bin" | wc -l) executables in $out"

#!/usr/bin/env bash
# Writes the benchmark corpora into a folder, from what this machine has:
#   bench/make_corpora.sh DIR [MB]   (MB: size of each corpus, default 24)
# text.dat        man pages (decompressed) and documentation, in path order
# binary.dat      executables from /usr/bin, in name order
# incompressible.dat  seeded pseudo-random bytes
# Existing corpora of the right size are kept, so that runs compare alike.
set -eu  # no pipefail: head ends the producers early on purpose
dir="$1"
mb="${2:-24}"
size=$((mb * 1024 * 1024))
mkdir -p "$dir"
export LC_ALL=C

fresh() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq "$size" ]; }

if ! fresh "$dir/text.dat"; then
  {
    find /usr/share/man/man1 /usr/share/man/man3 /usr/share/man/man5 /usr/share/man/man8 \
      -name '*.gz' -type f 2>/dev/null | sort | xargs -r zcat 2>/dev/null || true
    find /usr/share/doc -type f \( -name '*.txt' -o -name 'README*' -o -name 'NEWS*' \
      -o -name 'changelog*' -o -name 'copyright' \) 2>/dev/null | sort |
      while read -r f; do
        case "$f" in *.gz) zcat "$f" 2>/dev/null || true ;; *) cat "$f" ;; esac
      done
  } | head -c "$size" >"$dir/text.dat"
fi
if ! fresh "$dir/binary.dat"; then
  find /usr/bin -maxdepth 1 -type f -size +16k 2>/dev/null | sort |
    while read -r f; do cat "$f"; done | head -c "$size" >"$dir/binary.dat" || true
fi
if ! fresh "$dir/incompressible.dat"; then
  python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(3).randbytes(int(sys.argv[1])))' \
    "$size" >"$dir/incompressible.dat"
fi
for f in text binary incompressible; do
  fresh "$dir/$f.dat" || { echo "make_corpora: $dir/$f.dat is short" >&2; exit 1; }
done

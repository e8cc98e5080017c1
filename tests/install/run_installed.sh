#!/usr/bin/env bash
# run_installed.sh PREFIX [TREE_TO_AVOID]
# Runs the installed programs as a user would, with a bare environment: a new machine
# (orvo init), a boot, a READ, the utility from a script choosing other resources, and a
# boot that uses them. The dynamic loader's record of every file it loaded shows that the
# driver modules came from PREFIX/lib/orvo88 and that nothing came from TREE_TO_AVOID (the
# build tree).
set -euo pipefail
prefix=$(cd "$1" && pwd)
avoid=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

run() {
  (cd "$work/pc" && env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work" LANG=C.UTF-8 \
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loaded" "$@")
}

mkdir -p "$work/pc"
run "$prefix/bin/orvo" init "$work/pc/machine" >/dev/null
mv "$work/pc/machine"/* "$work/pc/" && rmdir "$work/pc/machine"

boot=$(run orvo boot --machine .)
grep -q '^adapter       found, initialised$' <<<"$boot" || fail "orvo boot: $boot"
grep -q 'VIRTUAL DISK' <<<"$boot" || fail "orvo boot found no disk: $boot"

run orvo read --machine . --target 0 --lba 0 --count 16 "$work/blocks.bin" >/dev/null
[ "$(stat -c %s "$work/blocks.bin")" -eq 8192 ] || fail "orvo read did not write 16 blocks"

# The utility: I/O port 0x300 and IRQ 10 in place of the automatic choice; OK, restart later.
printf 'uncheck 1017\nuncheck 1016\nselect 1002 2\nselect 1003 6\npress 1\nanswer no\n' >"$work/steps"
run orvoset --machine . --script "$work/steps" >"$work/orvoset.out" || fail "orvoset: $(cat "$work/orvoset.out")"
boot=$(run orvo boot --machine .)
grep -q '0x300-0x31f.* IRQ 10' <<<"$boot" || fail "the next boot does not use what orvoset stored: $boot"

loaded=$(cat "$work"/loaded.* | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u)
for build in orvont; do
  grep -qx "$prefix/lib/orvo88/$build.so" <<<"$loaded" || fail "$build.so was not loaded from $prefix/lib/orvo88:
$loaded"
done
if [ -n "$avoid" ] && grep -F "$avoid" <<<"$loaded"; then
  fail "files above were loaded from $avoid"
fi
echo "installed programs in $prefix: init, boot, read, orvoset --script and the next boot work"

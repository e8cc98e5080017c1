#!/usr/bin/env bash
# install_test.sh BUILD_DIR
# Installs the build into a temporary prefix, moves the installed tree elsewhere (nothing may
# depend on where it was put), checks its files, and runs the programs from it alone.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" --strip >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved

for file in bin/orvo bin/orvoset lib/orvo88/libscsiport.so \
            lib/orvo88/orvontx.so lib/orvo88/orvont.so lib/orvo88/orvo95a.so lib/orvo88/orvo95.so \
            share/man/man1/orvo.1.gz share/man/man1/orvoset.1.gz share/man/man5/orvo-machine.5.gz \
            share/bash-completion/completions/orvo share/bash-completion/completions/orvoset; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
if grep -rlF "$build" "$prefix"; then fail "the files above name the build tree $build"; fi

# The completion offers the commands and the builds (bash-completion's helpers stubbed).
complete_words() {
  bash -c '
    _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
    _filedir() { :; }
    complete() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _orvo; echo "${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/orvo" "$@"
}
[ "$(complete_words orvo b)" = "boot" ] || fail "completion of 'orvo b': $(complete_words orvo b)"
[ "$(complete_words orvo boot --build orvo9)" = "orvo95a orvo95" ] || fail "completion of --build"

"$here/run_installed.sh" "$prefix" "$build"

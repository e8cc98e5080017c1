#!/usr/bin/env bash
# The whole story on a fresh simulated PC: the driver finds the card and the devices, a file
# goes onto the disk and back through the driver, the configuration utility chooses other
# resources and switches off synchronous transfer for ID 0, and the next start of Windows
# shows the driver working with what the utility wrote into the registry. Then the Windows
# program orvoset.exe does the same under Wine, and Wine's registry export boots the driver.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/default}" && pwd)
windows_build=$(cd "${2:-build/windows}" 2>/dev/null && pwd || echo "${2:-build/windows}")
orvo="$build/tools/orvo/orvo"
orvoset="$build/tools/orvoset/orvoset"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8

step() { printf '\n== %s\n' "$*"; }

step "orvo init: a PC running Windows NT 4.0 with the Orvo-88 card, a disk at ID 0, a CD-ROM at ID 3"
"$orvo" init "$work/machine"
cd "$work/machine"

step "orvo boot: Windows configures the card, the orvont driver finds it and scans the bus"
"$orvo" boot --machine .

step "the same driver as a Windows file: orvont.sys, mapped by the port driver's loader (32-bit build)"
x86_orvo="$build/../x86/tools/orvo/orvo"
driver_file="$build/../windows/drivers/orvont.sys"
if [ -x "$x86_orvo" ] && [ -f "$driver_file" ]; then
  "$x86_orvo" boot --machine . --driver-file "$driver_file" | grep -vE '^(windows|options|resources) '
else
  echo "(needs make windows build-x86)"
fi

step "orvo boot --build orvontx: the other Windows NT driver sets the card up in its socket itself"
"$orvo" boot --machine . --build orvontx | grep -E '^(build|adapter|card|access range|chip) '

step "a 1 MiB file onto the disk at block 100 through the driver, and back"
head -c 1048576 /dev/urandom > "$work/original.bin"
"$orvo" write --machine . --target 0 --lba 100 "$work/original.bin"
"$orvo" read --machine . --target 0 --lba 100 --count 2048 "$work/copy.bin"
cmp "$work/original.bin" "$work/copy.bin" && echo "the copy is identical to the original"

step "orvoset: I/O port 0x300, IRQ 10, no synchronous transfer with ID 0; OK, restart later"
cat > "$work/choices.script" <<'SCRIPT'
uncheck 1017
uncheck 1016
select 1002 2
select 1003 6
uncheck 1030
press 1
answer no
answer ok
SCRIPT
"$orvoset" --machine . --script "$work/choices.script" | grep -vE '^\s*\|\s*$'

step "orvo boot again: the new range, IRQ and option string take effect"
"$orvo" boot --machine .

step "orvoset now shows what Windows assigned at this start (then Cancel)"
printf 'show\npress 2\n' > "$work/look.script"
"$orvoset" --machine . --script "$work/look.script" | grep -E '^ *(1012|1013) '

step "orvoset.exe under Wine: the same choices by keyboard; Wine's registry export boots the driver"
if [ -f "$windows_build/tools/orvoset/orvoset.exe" ] && command -v wine >/dev/null; then
    export ORVO_BUILD="$build" ORVO_WINDOWS_BUILD="$windows_build" ORVO_WINE_WORK="$work/wine"
    "$source_dir/tests/windows/wine_orvoset.sh" prefix >/dev/null
    "$source_dir/tests/windows/wine_orvoset.sh" settings
    echo "what orvoset.exe wrote, as Wine's regedit exported it:"
    for key in orvont orvont1; do
        iconv -f UTF-16 -t UTF-8 "$work/wine/settings/$key.reg" | tr -d '\r' | grep -v -e '^$' -e '^Windows Registry'
    done
    echo "orvo import, then orvo boot on that registry:"
    cat "$work/wine/settings/boot-from-wine.txt"
else
    echo "(no $windows_build/tools/orvoset/orvoset.exe or no Wine: make windows, tools/install-deps.sh)"
fi

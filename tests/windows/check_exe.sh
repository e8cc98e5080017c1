#!/usr/bin/env bash
# orvoset.exe as a Windows NT 4.0 program file: PE32 for i686, GUI subsystem, a subsystem
# version NT 4.0 loads, imports only from the system libraries NT 4.0 has, the system's
# calls in their ANSI forms, and the restart's calls bound through the import table.
#
#   check_exe.sh ORVOSET.EXE [OBJDUMP]
set -euo pipefail
exe=${1:?orvoset.exe}
objdump=${2:-i686-w64-mingw32-objdump}
[ -f "$exe" ] || { echo "FAIL: $exe is missing (cmake --preset windows && cmake --build --preset windows)"; exit 1; }
headers=$("$objdump" -p "$exe")
problems=()
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"; }

[ "$(field Magic)" = 010b ] || problems+=("not PE32 (Magic $(field Magic))")
grep -q 'file format pei-i386' <<<"$headers" || problems+=("not an i386 image")
[ "$(field Subsystem)" = 00000002 ] || problems+=("subsystem $(field Subsystem), not the GUI (2)")
major=$(field MajorSubsystemVersion) minor=$(field MinorSubsystemVersion)
{ [ "$major" -lt 4 ] || { [ "$major" -eq 4 ] && [ "$minor" -eq 0 ]; }; } ||
    problems+=("subsystem version $major.$minor: Windows NT 4.0 loads up to 4.0")

# "DLL function" per import.
imports=$(awk '/DLL Name:/ { dll = toupper($3); next }
               /^$/ { if (listing) dll = ""; listing = 0; next }
               /Member-Name/ { listing = 1; next }
               dll && listing { print dll, $NF }' <<<"$headers")
[ -n "$imports" ] || problems+=("no imports found")
allowed="KERNEL32.DLL USER32.DLL GDI32.DLL ADVAPI32.DLL MSVCRT.DLL"
for dll in $(awk '{ print $1 }' <<<"$imports" | sort -u); do
    [[ " $allowed " == *" $dll "* ]] || problems+=("imports from $dll, which Windows NT 4.0 does not have")
done
# The system's calls the utility makes are the ANSI ones.
while read -r dll function; do
    case "$dll" in USER32.DLL | GDI32.DLL | ADVAPI32.DLL)
        [[ "$function" == *W ]] && problems+=("$dll $function: a Unicode call") ;;
    esac
done <<<"$imports"
for call in "KERNEL32.DLL GetCurrentProcess" "KERNEL32.DLL GetLastError" "ADVAPI32.DLL OpenProcessToken" \
    "ADVAPI32.DLL LookupPrivilegeValueA" "ADVAPI32.DLL AdjustTokenPrivileges" "USER32.DLL ExitWindowsEx" \
    "USER32.DLL MessageBoxA" "USER32.DLL DialogBoxParamA" "GDI32.DLL CreateFontIndirectA"; do
    grep -qx "$call" <<<"$imports" || problems+=("$call is not in the import table")
done

if [ ${#problems[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${problems[@]}"
    exit 1
fi
echo "$exe: PE32 i386, GUI subsystem $major.$minor, imports $(awk '{ print $1 }' <<<"$imports" | sort -u | tr '\n' ' ')"

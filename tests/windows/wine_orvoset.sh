#!/usr/bin/env bash
# orvoset.exe under Wine, driven by the keyboard as a user would, against the same utility run
# headless on the simulated PC.
#
#   wine_orvoset.sh FLOW
#
# FLOW is one of
#   prefix     makes the Wine prefix the other flows share (a fresh one for each test run)
#   settings   a machine's registry goes into Wine; the settings dialog is changed by keyboard
#              (automatic boxes, lists, an ID box), the About box opened from the system menu
#              (right button held on it), OK, restart question answered No. Wine's registry
#              then holds exactly what the headless run of the same steps writes; the export
#              of Wine's service keys, imported into a simulated PC, boots the driver with the
#              new resources and option string.
#   restart    Yes to the restart question: the shutdown privilege is taken and the restart
#              asked for without an error box.
#   not-nt4    Wine set to Windows 2000: the utility shows string 107 and ends.
#   no-ini     no ADAPTER.INI in the working directory: string 108 naming the file.
#
# Environment: ORVO_BUILD (the Linux build: tools/orvo/orvo, tools/orvoset/orvoset,
# tools/orvoset/orvoset-rc), ORVO_WINDOWS_BUILD (the Windows build: orvoset.exe and the
# volatile-value.exe helper), ORVO_WINE_WORK (the prefix, and each flow's output and
# screenshots under FLOW/). Every wait is bounded; Wine's server is ended on every way out.
set -euo pipefail

flow=${1:?flow: prefix, settings, restart, not-nt4 or no-ini}
build=${ORVO_BUILD:?}
windows_build=${ORVO_WINDOWS_BUILD:?}
work=${ORVO_WINE_WORK:?}
orvo="$build/tools/orvo/orvo"
orvoset="$build/tools/orvoset/orvoset"
exe="$windows_build/tools/orvoset/orvoset.exe"
volatile_value="$windows_build/tests/windows/volatile-value.exe"
script_dir=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
# No prompts for the .NET and HTML engines, no menu entries made on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The ANSI code page is 932, as on a Japanese Windows NT 4.0.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for file in "$exe" "$volatile_value" "$orvo" "$orvoset"; do
    [ -e "$file" ] || fail "$file is missing (the Windows build: cmake --preset windows && cmake --build --preset windows)"
done
locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' || fail "the ja_JP.UTF-8 locale is not generated (tools/install-deps.sh)"

xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# --- the prefix -------------------------------------------------------------------------------
if [ "$flow" = prefix ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$work"
    timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
    # Windows run in a virtual desktop, which draws captions and frames without a window
    # manager; the dialog font is shown with the Japanese font installed here.
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="800x600"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        printf '"ＭＳ Ｐゴシック"="VL PGothic"\r\n"MS UI Gothic"="VL PGothic"\r\n"ＭＳ ゴシック"="VL Gothic"\r\n'
    } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$work/prefix-settings.reg"
    timeout 60 wine regedit /S "$work/prefix-settings.reg" || fail "the prefix settings were not imported"
    timeout 60 wineserver -w
    echo "prefix ready: $WINEPREFIX"
    exit 0
fi

[ -d "$WINEPREFIX" ] || fail "no Wine prefix at $WINEPREFIX (the prefix flow makes it)"
out="$work/$flow"
rm -rf "$out"
mkdir -p "$out"

# --- the display and Wine's server --------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$out/display")"
# The server stays up between the calls, so the volatile hardware key lives until the end.
wineserver -p

wine_version() { timeout 60 wine reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null; }

# --- the machine, the same in Wine and on the simulated PC ----------------------------------
# A PC made by `orvo init` and started once, so that the registry holds the resources the
# PCMCIA support assigned at this boot (PCMCIA PCCARDs).
machine="$out/machine"
"$orvo" init "$machine" >/dev/null
"$orvo" boot --machine "$machine" >/dev/null

# The machine's service keys into Wine's registry (earlier flows' keys removed first).
load_machine_registry() {
    local key
    for key in orvont orvont1; do
        timeout 60 wine reg delete "HKLM\\System\\CurrentControlSet\\Services\\$key" /f >/dev/null 2>&1 || true
    done
    awk 'BEGIN { print "REGEDIT4\r" }
         /^\[/ { keep = ($0 ~ /^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\orvont/) }
         keep { print $0 "\r" }' "$machine/registry.reg" > "$out/services.reg"
    timeout 60 wine regedit /S "$out/services.reg" || fail "regedit could not import the service keys"
    # The assigned resources: a REG_FULL_RESOURCE_DESCRIPTOR (type 9) under a volatile key.
    local bytes
    bytes=$(awk '/^\[/ { inside = ($0 ~ /PCMCIA PCCARDs\]$/) }
                 inside && /^"orvont"=hex\(9\):/ { sub(/^[^:]*:/, ""); collecting = 1 }
                 collecting { line = $0; gsub(/[ ,\\\r]/, "", line); printf "%s", line; if ($0 !~ /\\$/) collecting = 0 }' \
                "$machine/registry.reg")
    [ -n "$bytes" ] || fail "the machine's registry holds no PCMCIA PCCARDs value for orvont"
    timeout 60 wine "$volatile_value" 'HARDWARE\DESCRIPTION\System\PCMCIA PCCARDs' orvont 9 "$bytes" ||
        fail "the assigned resources could not be written into Wine's registry"
}

# --- driving the program ------------------------------------------------------------------------
exe_pid=""
start_orvoset() { # DIR: the working directory
    (cd "$1" && WINEDEBUG=-all,trace+msgbox exec wine "$exe" >"$out/wine.log" 2>&1) &
    exe_pid=$!
}
# Waits for a window whose name matches (a regular expression) and gives it the keyboard.
window=""
wait_window() {
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1) ||
        fail "no window named '$1' within 60 s"
    [ -n "$window" ] || fail "no window named '$1'"
    timeout 10 xdotool windowactivate --sync "$window" >/dev/null 2>&1 ||
        timeout 10 xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
    sleep 0.3
}
# Keys go to the window that has the focus when Wine takes them: a pause after each lets a
# key's effect (a box toggled, a dialog ended) land before the next.
keys() { xdotool key --delay 150 "$@"; sleep 0.5; }
# Waits until the window is gone (a box answered), so that the next wait finds the next one.
wait_gone() {
    for _ in $(seq 100); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window $1 is still there after 10 s"
}
shot() { import -window "${2:-root}" "$out/$1.png"; }
wait_exit() {
    local status=0
    timeout 60 tail --pid="$exe_pid" -f /dev/null || fail "orvoset.exe did not end within 60 s"
    wait "$exe_pid" || status=$?
    echo "$status"
}

# The texts of the message boxes the program showed, one a line, as Wine's message box traced
# them: \XXXX (a UTF-16 unit) and \\ become their characters, \r \n \t stay escapes. The
# trace keeps only the start of a long text; such a line ends in <cut>.
message_texts() {
    perl -CSD -ne 'next unless /trace:msgbox:MSGBOX_OnInit L"(.*)"(\.\.\.)?$/; my ($t, $cut) = ($1, $2);
        $t =~ s/\\([0-9a-f]{4})|\\(.)/defined $1 ? chr(hex $1) : ($2 eq "\\" ? "\\" : "\\$2")/ge;
        print $t, ($cut ? "<cut>" : ""), "\n"' "$out/wine.log"
}
# Whether the boxes shown (message_texts) are the expected texts, line by line; a cut line
# must be the start of its text.
shown_texts_are() { # EXPECTED (one text a line)
    local shown expected_lines shown_lines i
    shown=$(message_texts)
    mapfile -t expected_lines <<<"$1"
    mapfile -t shown_lines <<<"$shown"
    [ ${#expected_lines[@]} -eq ${#shown_lines[@]} ] || return 1
    for i in "${!expected_lines[@]}"; do
        case "${shown_lines[$i]}" in
        *"<cut>") [[ "${expected_lines[$i]}" == "${shown_lines[$i]%<cut>}"* ]] || return 1 ;;
        *) [ "${expected_lines[$i]}" = "${shown_lines[$i]}" ] || return 1 ;;
        esac
    done
}
# String id of the utility's string table, written the same way, from the resource script.
table_string() {
    "$build/tools/orvoset/orvoset-rc" "$out" >/dev/null
    perl -CSD -ne 'next unless /^    '"$1"', "(.*)"$/; my $t = $1; $t =~ s/""/"/g; $t =~ s/\\\\/\\/g; print "$t"' \
        "$out/orvoset.rc"
}

case "$flow" in
settings)
    load_machine_registry
    wine_version nt40
    cp -r "$machine" "$out/headless"
    cp -r "$machine" "$out/from-wine"

    start_orvoset "$machine"
    wait_window 'orvont  リソース設定'
    dialog=$window
    shot settings-start "$dialog"
    # The focus starts on OK. Tab to the I/O automatic box and clear it: the I/O list and the
    # IRQ automatic box come alive. Back to the IRQ automatic box and clear it; up to the IRQ
    # list, entry 2; forward to the I/O list, entry 6; forward to synchronous ID 0, cleared.
    keys Tab Tab Tab space
    keys shift+Tab shift+Tab shift+Tab space
    keys shift+Tab Down Down
    keys Tab Tab Tab Down Down Down Down Down Down
    keys Tab Tab Tab space
    shot settings-changed "$dialog"
    # The About box from the system menu (its item is the last), the right button held on it.
    keys alt+space
    keys Up Return
    wait_window 'ORVOSET$'
    about=$window
    shot about "$about"
    xdotool mousemove --window "$about" 200 40 mousedown 3
    sleep 0.5
    shot about-right-button "$about"
    xdotool mouseup 3
    sleep 0.3
    keys Return
    wait_gone "$about"
    # Back in the dialog: from synchronous ID 0 back to OK, and press it.
    wait_window 'orvont  リソース設定'
    keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
    wait_window '^orvoset$'
    shot restart-question "$window"
    keys n
    wait_gone "$window"
    wait_window '^orvoset$'
    shot restart-later "$window"
    keys Return
    [ "$(wait_exit)" = 0 ] || fail "orvoset.exe ended with a failure status"
    cp "$out/settings-start.png" "$work/orvoset-dialog.png"
    expected="$(table_string 118)
$(table_string 120)\r\r$(table_string 122)"
    shown_texts_are "$expected" || fail "expected the restart question and the restart note, the program showed:
$(message_texts)"

    # The same steps on the simulated PC, headless.
    cat > "$out/steps.script" <<'SCRIPT'
uncheck 1017
uncheck 1016
select 1002 2
select 1003 6
uncheck 1030
syscommand 0x10
rbutton down
rbutton up
press 1
press 1
answer no
answer ok
SCRIPT
    (cd "$out/headless" && LANG=C.UTF-8 LC_ALL=C.UTF-8 "$orvoset" --machine . --script "$out/steps.script" \
        >"$out/headless.log") || fail "the headless run failed (see $out/headless.log)"

    # What Wine's registry holds now, exported as a registry editor does, brought into a copy
    # of the machine as it was before the run: the registry must come out as the headless
    # run left it.
    for key in orvont orvont1; do
        timeout 60 wine regedit /E "$out/$key.reg" "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\$key" ||
            fail "regedit could not export $key"
    done
    "$orvo" import --machine "$out/from-wine" "$out/orvont.reg" "$out/orvont1.reg" >/dev/null
    diff -u "$out/headless/registry.reg" "$out/from-wine/registry.reg" >"$out/registry.diff" ||
        fail "Wine's registry differs from the headless run's ($out/registry.diff):
$(cat "$out/registry.diff")"

    # The meeting point: the driver boots with what orvoset.exe wrote.
    # The reports differ only in the machine line, which names each machine's directory.
    "$orvo" boot --machine "$out/from-wine" | grep -v '^machine ' >"$out/boot-from-wine.txt"
    "$orvo" boot --machine "$out/headless" | grep -v '^machine ' >"$out/boot-headless.txt"
    diff -u "$out/boot-headless.txt" "$out/boot-from-wine.txt" ||
        fail "the boot with Wine's settings differs from the boot with the headless run's"
    grep -qE '^options +"/AS0 " from registry$' "$out/boot-from-wine.txt" ||
        fail "the boot did not take the new option string:
$(cat "$out/boot-from-wine.txt")"
    grep -qE '^resources .*0x300-0x31f .*IRQ 10$' "$out/boot-from-wine.txt" ||
        fail "the boot did not take the new resources:
$(cat "$out/boot-from-wine.txt")"
    echo "Wine's registry equals the headless run's; the driver boots with I/O 0x300, IRQ 10 and /AS0"
    ;;
restart)
    load_machine_registry
    wine_version nt40
    start_orvoset "$machine"
    wait_window 'orvont  リソース設定'
    # I/O automatic off (the first I/O entry), back to OK, and Yes to the restart question.
    keys Tab Tab Tab space
    keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
    wait_window '^orvoset$'
    keys y
    wait_gone "$window"
    wait_window '^orvoset$'
    shot restarting "$window"
    keys Return
    # The restart: the privilege is taken and Windows asked to restart, without an error box.
    for _ in $(seq 100); do
        kill -0 "$exe_pid" 2>/dev/null || break
        xdotool search --name '^shutdown process$' >/dev/null 2>&1 && shot restart-error && break
        sleep 0.2
    done
    expected="$(table_string 118)
$(table_string 119)\r\r$(table_string 122)"
    shown_texts_are "$expected" || fail "expected the restart question and the restart notice only, the program showed:
$(message_texts)"
    wait_exit >/dev/null
    echo "Yes to the restart question: the restart notice, then Windows restarts without an error box"
    ;;
not-nt4)
    load_machine_registry
    wine_version win2k
    start_orvoset "$machine"
    wait_window '^orvoset$'
    shot not-nt4 "$window"
    keys Return
    [ "$(wait_exit)" = 0 ] || fail "orvoset.exe ended with a failure status"
    shown_texts_are "$(table_string 107)" ||
        fail "expected exactly string 107, the program showed:
$(message_texts)"
    echo "Windows 2000: string 107, then the end"
    ;;
no-ini)
    load_machine_registry
    wine_version nt40
    mkdir -p "$out/empty"
    start_orvoset "$out/empty"
    wait_window '^orvoset$'
    shot no-ini "$window"
    keys Return
    [ "$(wait_exit)" = 0 ] || fail "orvoset.exe ended with a failure status"
    # String 108 with %1 the file's full path: the working directory and ADAPTER.INI.
    template=$(table_string 108)
    before=${template%%%1*} after=${template#*%1}
    shown=$(message_texts)
    [ "$(wc -l <<<"$shown")" = 1 ] && [[ "$shown" == "$before"[A-Z]:*"\\ADAPTER.INI$after" ]] ||
        fail "expected string 108 naming ADAPTER.INI, the program showed:
$shown"
    echo "no ADAPTER.INI: string 108 names it, then the end"
    ;;
*)
    fail "unknown flow $flow"
    ;;
esac

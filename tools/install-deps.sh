#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libtomlplusplus-dev libcli11-dev nlohmann-json3-dev
  libncurses-dev tmux
  clang-14 libclang-rt-14-dev
  libwin-hivex-perl binutils
  # orvoset.exe: the cross build, and Wine (32-bit, from the i386 architecture) under Xvfb
  # with a Japanese locale and font, driven by xdotool, screenshots by ImageMagick.
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32 xvfb xdotool imagemagick locales fonts-vlgothic perl
  # install and package: man pages checked by groff, package dependencies by dpkg-shlibdeps
  groff-base dpkg-dev
  sigrok-cli libxml2-utils
  # The 32-bit x86 build that runs the Windows driver files.
  g++-multilib
  libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# wine32 comes from the i386 architecture; the package lists then need an update.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
fi
# The Japanese locale: the ANSI code page under Wine is then 932.
ensure_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8' && return 0
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
ensure_japanese_locale

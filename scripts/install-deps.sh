#!/usr/bin/env bash
# Installs what the project needs from Debian's packages; skips what is there.
set -euo pipefail

packages=(cmake make g++ python3 g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64
  mingw-w64-x86-64-dev wine wine32 wine64 strace xvfb
  x11-utils imagemagick zip unzip p7zip-full libgtest-dev libbenchmark-dev zlib1g-dev
  libdeflate-dev liblzma-dev xz-utils nettle-dev clang libclang-rt-14-dev valgrind osslsigncode
  openssl icoutils python3-pefile fonts-vlgothic fonts-wqy-microhei time tzdata)

sudo_if_needed() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_if_needed dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  arch_pkg=$p
  [ "$p" = wine32 ] && arch_pkg=wine32:i386
  dpkg-query -W -f='${Status}' "$arch_pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$arch_pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: everything is installed"
else
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_if_needed apt-get update -qq
  sudo_if_needed apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Where the kernel refuses 32-bit programs, an emulator runs 32-bit Wine.
"$(dirname "$0")/i386-emulation.sh" install

# The Wine rows of the dialogs' languages start Wine in these locales, which Wine
# takes the user's language from; Debian ships the locales' sources, not the locales.
for locale in de_DE ja_JP ru_RU; do
  locale -a | grep -qx "$locale.utf8" || sudo_if_needed localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
done

#!/usr/bin/env bash
# The fixture of one kind's Wine tests: prepares the prefix of architecture ARCH
# (32 or 64). For the 32-bit prefix it first makes sure that 32-bit programs run,
# through the emulator where the kernel refuses them (its registration does not
# survive a reboot); only SFX_WINE_NO32=1 skips it (exit 77), any failure fails.
#   prepare_prefix.sh ARCH
set -uo pipefail
scripts=$(dirname "$0")/../../scripts
if [ "$1" = 32 ]; then
  if [ "${SFX_WINE_NO32:-0}" = 0 ]; then
    "$scripts/i386-emulation.sh" ensure || exit 1
  fi
  said=$("$scripts/wine-env.sh" probe)
  case $? in
    0) ;;
    3) echo "skipped: $said"; exit 77 ;;
    *) echo "failed: $said"; exit 1 ;;
  esac
fi
exec "$scripts/wine-env.sh" --arch "$1" init

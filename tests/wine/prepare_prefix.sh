#!/usr/bin/env bash
# The fixture of one kind's Wine tests: prepares the prefix of architecture ARCH
# (32 or 64). The 32-bit prefix is skipped (exit 77) where the kernel refuses
# 32-bit programs, with the probe's reason; any other failure fails.
#   prepare_prefix.sh ARCH
set -uo pipefail
wine_env=$(dirname "$0")/../../scripts/wine-env.sh
if [ "$1" = 32 ]; then
  said=$("$wine_env" probe)
  case $? in
    0) ;;
    3) echo "skipped: $said"; exit 77 ;;
    *) exit 1 ;;
  esac
fi
exec "$wine_env" --arch "$1" init

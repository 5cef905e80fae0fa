#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and reproducibly: a project-local
# 32-bit prefix (build/wineprefix, or $SFX_WINEPREFIX) initialised once under a
# lock, no mono/gecko installers, no desktop menu entries, no crash dialogs, and
# a private Xvfb with a fixed screen size (unless $DISPLAY is set and
# SFX_WINE_XVFB=0). Sessions on one prefix take turns, so parallel test runs
# never share a Wine server or an X display.
#
#   wine-env.sh init                         prepare the prefix (also done by run)
#   wine-env.sh run [--snapshots DIR] PROGRAM [ARGS...]
#   wine-env.sh winpath /unix/path           prints Z:\unix\path
#
# With --snapshots, a program that writes DIR/NAME.request (as the test driver's
# "snapshot" command does) gets DIR/NAME.png of the whole screen, after which the
# request is deleted. The exit code is the program's.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${SFX_WINEPREFIX:-$root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
screen=${SFX_WINE_SCREEN:-1024x768x24}
stamp=$WINEPREFIX/.sfx-prefix-ready
session_timeout=${SFX_WINE_SESSION_TIMEOUT:-240}

die() {
  echo "wine-env: $*" >&2
  exit 2
}

winpath() {
  local path=$1
  [[ $path = /* ]] || path=$PWD/$path
  printf 'Z:%s\n' "${path//\//\\}"
}

# Settings every session relies on: no crash dialog (a crashing program just
# ends), and windows drawn by Wine itself with their captions, since the private
# X server has no window manager to draw them.
settings_version=1
apply_settings() {
  local reg=$WINEPREFIX/sfx-settings.reg
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
REG
  timeout 60 wine regedit /S "$(winpath "$reg")" && timeout 60 wineserver -w
}

# A prefix is ready when the stamp names the installed Wine and the settings. An
# interrupted first initialisation leaves no stamp and is started afresh.
init_prefix() {
  local version
  version="$(wine --version 2>/dev/null) settings $settings_version" ||
    die "wine is not installed (scripts/install-deps.sh)"
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec {init_lock}>"$WINEPREFIX.init.lock"
  flock "$init_lock"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
    exec {init_lock}>&-
    return 0
  fi
  local log=$WINEPREFIX.init.log
  echo "wine-env: preparing the Wine prefix $WINEPREFIX ($version)" >&2
  # No display during preparation: nothing needs to be shown, and wineboot then
  # cannot wait on a dialog.
  if ! (unset DISPLAY
        if [ ! -f "$stamp" ]; then
          rm -rf "$WINEPREFIX" && timeout 300 wineboot -i && timeout 120 wineserver -w || exit 1
        fi
        apply_settings) >"$log" 2>&1 {init_lock}>&-; then
    echo "wine-env: preparing the prefix failed; the end of $log follows" >&2
    tail -n 40 "$log" >&2
    timeout 10 wineserver -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    exit 2
  fi
  echo "$version" >"$stamp"
  exec {init_lock}>&-
}

# Starts Xvfb on a free display (chosen by the server itself, so there is no race).
start_xvfb() {
  command -v Xvfb >/dev/null || die "Xvfb is not installed (scripts/install-deps.sh)"
  xvfb_dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$xvfb_dir/display" 2>"$xvfb_dir/log" \
    {session_lock}>&- &
  xvfb_pid=$!
  local tries=0
  while [ ! -s "$xvfb_dir/display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $tries -ge 100 ]; then
      echo "wine-env: Xvfb did not start:" >&2
      cat "$xvfb_dir/log" >&2
      exit 2
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  DISPLAY=:$(head -n 1 "$xvfb_dir/display")
  export DISPLAY
}

stop_session() {
  [ -n "${watcher_pid:-}" ] && kill "$watcher_pid" 2>/dev/null && wait "$watcher_pid" 2>/dev/null
  timeout 10 wineserver -k >/dev/null 2>&1
  timeout 10 wineserver -w >/dev/null 2>&1
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$xvfb_dir"
  fi
}

watch_snapshots() {
  local folder=$1 request
  while :; do
    for request in "$folder"/*.request; do
      [ -e "$request" ] || continue
      import -window root "${request%.request}.png" 2>/dev/null || echo "wine-env: screenshot failed" >&2
      rm -f "$request"
    done
    sleep 0.1
  done
}

run() {
  local snapshots=
  if [ "${1:-}" = --snapshots ]; then
    snapshots=$(cd "$2" && pwd) || die "no folder $2"
    shift 2
  fi
  [ $# -ge 1 ] || die "run needs a program"
  init_prefix
  # One session per prefix at a time: a Wine server is bound to the display of
  # the process that started it. No process of the session inherits the lock, so
  # one left behind by a killed session cannot hold it.
  exec {session_lock}>"$WINEPREFIX.session.lock"
  flock -w "$session_timeout" "$session_lock" || die "another Wine session held the prefix for ${session_timeout}s"
  # A session killed from outside may have left its server behind, bound to a
  # display that is gone; nobody else can be using it while we hold the lock.
  timeout 10 wineserver -k >/dev/null 2>&1 {session_lock}>&-
  trap stop_session EXIT
  if [ -z "${DISPLAY:-}" ] || [ "${SFX_WINE_XVFB:-1}" = 1 ]; then start_xvfb; fi
  if [ -n "$snapshots" ]; then
    SFXDRIVER_SNAPSHOTS=$(winpath "$snapshots")
    export SFXDRIVER_SNAPSHOTS
    watch_snapshots "$snapshots" {session_lock}>&- &
    watcher_pid=$!
  fi
  wine "$@" {session_lock}>&-
  local status=$?
  exit $status
}

case "${1:-}" in
  init) init_prefix ;;
  run) shift; run "$@" ;;
  winpath) winpath "$2" ;;
  *) die "usage: wine-env.sh init | run [--snapshots DIR] PROGRAM [ARGS...] | winpath PATH" ;;
esac

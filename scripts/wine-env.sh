#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and reproducibly: a project-local
# prefix initialised once under a lock, no mono/gecko installers, no desktop menu
# entries, no crash dialogs, and a private Xvfb with a fixed screen size (unless
# $DISPLAY is set and SFX_WINE_XVFB=0). Sessions on one prefix take turns, so
# parallel test runs never share a Wine server or an X display.
#
# Two architectures, each with a prefix of its own: 32 (the default) runs PE32
# programs through Debian's wine32 in build/wineprefix; 64 runs PE32+ programs
# through wine64 alone in build/wineprefix64, which works where the kernel
# refuses 32-bit programs. $SFX_WINEPREFIX overrides the prefix.
#
#   wine-env.sh [--arch 32|64] init          prepare the prefix (also done by run)
#   wine-env.sh [--arch 32|64] run [--snapshots DIR] PROGRAM [ARGS...]
#   wine-env.sh probe                        says whether 32-bit programs run here,
#                                            natively or through the emulator (exit
#                                            0), are switched off by SFX_WINE_NO32=1
#                                            (3), or can't run, and why (2)
#   wine-env.sh [--arch 32|64] end           ends the prefix's kept session (see
#                                            SFX_WINE_KEEP below)
#   wine-env.sh [--arch 32|64] prefix        prints the prefix's folder
#   wine-env.sh winpath /unix/path           prints Z:\unix\path
#
# With --snapshots, a program that writes DIR/NAME.request (as the test driver's
# "snapshot" command does) gets DIR/NAME.png of the whole screen, after which the
# request is deleted. The exit code is the program's. With SFX_WINE_KEEP=SECONDS the
# session (server and display) is kept for the next run on the prefix.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=32
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  shift 2 || true
fi
wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64
case $arch in
  32)
    export WINEPREFIX=${SFX_WINEPREFIX:-$root/build/wineprefix}
    export WINEARCH=win32
    wine=wine
    wineserver=wineserver
    ;;
  64)
    # Straight to the 64-bit loader and server: Debian's wrappers prefer the
    # 32-bit ones, which a kernel without 32-bit support cannot start.
    export WINEPREFIX=${SFX_WINEPREFIX:-$root/build/wineprefix64}
    export WINEARCH=win64
    export WINELOADER=$wine64_loader
    export WINESERVER=/usr/lib/wine/wineserver64
    wine=$wine64_loader
    wineserver=$WINESERVER
    ;;
  *)
    echo "wine-env: --arch takes 32 or 64" >&2
    exit 2
    ;;
esac
# Quiet, but for Wine's own errors about windows and dialogs: a row that fails
# because a box never appeared then shows why.
export WINEDEBUG=${WINEDEBUG:--all,err+win,err+dialog,err+msgbox,err+x11drv,err+winediag}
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
  timeout 60 "$wine" regedit /S "$(winpath "$reg")" && timeout 60 "$wineserver" -w
}

# A prefix is ready when the stamp names the installed Wine and the settings. An
# interrupted first initialisation leaves no stamp and is started afresh.
init_prefix() {
  local version
  command -v "$wine" >/dev/null || die "$wine is not installed (scripts/install-deps.sh)"
  version="$("$wine" --version 2>&1)" || die "$wine does not start: $version"
  version="$version settings $settings_version"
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
          rm -rf "$WINEPREFIX" && timeout 300 "$wine" wineboot -i &&
            timeout 120 "$wineserver" -w || exit 1
        fi
        apply_settings) >"$log" 2>&1 {init_lock}>&-; then
    echo "wine-env: preparing the prefix failed; the end of $log follows" >&2
    tail -n 40 "$log" >&2
    timeout 10 "$wineserver" -k >/dev/null 2>&1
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
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$xvfb_dir/display" >/dev/null 2>"$xvfb_dir/log" \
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
  [ -n "${keep_session:-}" ] && return 0
  timeout 10 "$wineserver" -k >/dev/null 2>&1
  timeout 10 "$wineserver" -w >/dev/null 2>&1
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$xvfb_dir"
  fi
  rm -f "$session_file"
}

# A kept session: with SFX_WINE_KEEP=SECONDS the server (and with it Wine's own
# processes) and the X display outlive a run that ends well, for the next run on
# the prefix, which then starts in a fraction of the time; they end SECONDS after
# the last program, or at "end". The session file holds the display, Xvfb's pid
# and folder, and "clean" while no run is in it: a run that failed or was killed
# leaves "busy", and the next run starts a fresh session rather than meet its
# leftovers. Called with the session lock held.
session_file=$WINEPREFIX.session
reuse_session() {
  local display pid dir state
  [ -f "$session_file" ] || return 1
  read -r display pid dir state <"$session_file"
  if [ "$state" = clean ] && kill -0 "$pid" 2>/dev/null; then
    DISPLAY=$display xvfb_pid=$pid xvfb_dir=$dir
    export DISPLAY
    echo "$display $pid $dir busy" >"$session_file"
    return 0
  fi
  end_session
  return 1
}

end_session() {
  local display pid dir state
  timeout 10 "$wineserver" -k >/dev/null 2>&1
  timeout 10 "$wineserver" -w >/dev/null 2>&1
  if [ -f "$session_file" ]; then
    read -r display pid dir state <"$session_file"
    kill "$pid" 2>/dev/null
    rm -rf "$dir"
    rm -f "$session_file"
  fi
}

start_kept_session() {
  start_xvfb
  "$wineserver" -p"$keep" >/dev/null 2>&1 {session_lock}>&- || die "$wineserver did not start"
  # Wine's own processes live as long as the server: started here, they hold no
  # pipe of the run that happens to come first, which would wait for them.
  timeout 120 "$wine" wineboot </dev/null >/dev/null 2>&1 {session_lock}>&- || die "wineboot failed"
  echo "$DISPLAY $xvfb_pid $xvfb_dir busy" >"$session_file"
  # When the server ends by itself, its display goes too, unless a run holds it.
  local file=$session_file lock=$WINEPREFIX.session.lock
  (
    "$wineserver" -w
    exec {reaper_lock}>"$lock"
    flock "$reaper_lock"
    if [ -f "$file" ] && [ "$(cut -d' ' -f2 "$file")" = "$xvfb_pid" ]; then
      kill "$xvfb_pid" 2>/dev/null
      rm -rf "$xvfb_dir" "$file"
    fi
  ) </dev/null >/dev/null 2>&1 {session_lock}>&- &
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
  keep=${SFX_WINE_KEEP:-0}
  trap stop_session EXIT
  if [ "$keep" != 0 ] && { reuse_session || start_kept_session; }; then
    keep_session=1
  else
    # A session killed from outside may have left its server behind, bound to a
    # display that is gone; nobody else can be using it while we hold the lock.
    end_session {session_lock}>&-
    if [ -z "${DISPLAY:-}" ] || [ "${SFX_WINE_XVFB:-1}" = 1 ]; then start_xvfb; fi
  fi
  if [ -n "$snapshots" ]; then
    SFXDRIVER_SNAPSHOTS=$(winpath "$snapshots")
    export SFXDRIVER_SNAPSHOTS
    watch_snapshots "$snapshots" {session_lock}>&- &
    watcher_pid=$!
  fi
  "$wine" "$@" {session_lock}>&-
  local status=$?
  if [ -n "${keep_session:-}" ]; then
    if [ $status = 0 ]; then
      echo "$DISPLAY $xvfb_pid $xvfb_dir clean" >"$session_file"
    else
      end_session
    fi
  fi
  exit $status
}

# Ends the prefix's kept session, if there is one.
end() {
  exec {session_lock}>"$WINEPREFIX.session.lock"
  flock -w "$session_timeout" "$session_lock" || die "another Wine session held the prefix for ${session_timeout}s"
  end_session
}

# Whether this machine runs 32-bit programs, found by starting one: Debian's
# 32-bit Wine loader. It runs natively, or through the emulator that
# i386-emulation.sh registers where the kernel refuses 32-bit programs. Anything
# else is a fault of the machine's set-up, reported with its reason.
probe() {
  if [ "${SFX_WINE_NO32:-0}" != 0 ]; then
    echo "Wine: 32-bit programs are switched off (SFX_WINE_NO32=$SFX_WINE_NO32): PE32+ stub only"
    exit 3
  fi
  local loader32=${SFX_PROBE_WINE32:-$wine32_loader} loader64=${SFX_PROBE_WINE64:-$wine64_loader}
  local handler=${SFX_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}/sfx-i386
  [ -e "$loader32" ] || cannot_run "$loader32 is missing: wine32 is not installed (make deps)"
  [ -e "$loader64" ] || cannot_run "$loader64 is missing: wine64 is not installed (make deps)"
  local said status
  said=$("$loader32" --version 2>&1)
  status=$?
  if [ $status = 0 ] && [ -f "$handler" ] && grep -qx enabled "$handler"; then
    echo "Wine: 32-bit programs run here through the emulator ($(sed -n 's/^interpreter //p' "$handler")): PE32 stub and PE32+ stub"
    exit 0
  fi
  if [ $status = 0 ]; then
    echo "Wine: 32-bit programs run here natively: PE32 stub and PE32+ stub"
    exit 0
  fi
  if [[ $said = *"Exec format error"* ]]; then
    cannot_run "the kernel refuses them (exec format error) and no emulator is registered (make deps)"
  fi
  cannot_run "the 32-bit Wine loader failed to start ($status): $said"
}

cannot_run() {
  echo "Wine: 32-bit programs can't run here: $*"
  exit 2
}

case "${1:-}" in
  init) init_prefix ;;
  probe) probe ;;
  prefix) echo "$WINEPREFIX" ;;
  run) shift; run "$@" ;;
  end) end ;;
  winpath) winpath "$2" ;;
  *) die "usage: wine-env.sh [--arch 32|64] init | run [--snapshots DIR] PROGRAM [ARGS...] | end | probe | prefix | winpath PATH" ;;
esac

#!/usr/bin/env bash
# 32-bit programs on kernels that refuse them. Debian's 32-bit Wine then still runs
# when the kernel hands every i386 ELF program to qemu-i386 through binfmt_misc;
# the emulator must be version 10 or later (older ones cannot map Wine's shared
# user data), which Debian has in its backports suite. Where the kernel runs
# 32-bit programs itself, nothing here does anything.
#
#   i386-emulation.sh install   installs the emulator where it is needed, then ensure
#   i386-emulation.sh ensure    registers the i386 handler where it is needed (the
#                               registration is lost on reboot); fails when 32-bit
#                               programs can run neither way
#
# Both say in one line what they did, and nothing when there was nothing to do.
set -euo pipefail

handler_name=sfx-i386
binfmt=${SFX_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}
loader32=${SFX_LOADER32:-/lib/ld-linux.so.2}
qemu=/usr/bin/qemu-i386
# The ELF header of a 32-bit little-endian i386 executable or shared object.
magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
say() { echo "i386 emulation: $*"; }
die() {
  echo "i386 emulation: $*" >&2
  exit 2
}

handler_registered() { [ -f "$binfmt/$handler_name" ] && grep -qx enabled "$binfmt/$handler_name"; }

# True when i386 programs need the emulator: our handler is registered (it only
# ever is where they do), or the 32-bit loader fails with "exec format error".
needs_emulation() {
  [ -e "$loader32" ] || die "$loader32 is missing (Debian's libc6:i386 comes with wine32)"
  handler_registered && return 0
  local said
  said=$("$loader32" --version 2>&1) && return 1
  [[ $said = *"Exec format error"* ]] || die "$loader32 does not start: $said"
}

qemu_major() {
  local version
  version=$("$qemu" --version 2>/dev/null | head -n 1) || return 0
  [[ $version =~ version\ ([0-9]+) ]] && echo "${BASH_REMATCH[1]}"
}

# The backports suite of this release, from the same archive address and keyring
# as the machine's own Debian sources. Installing from it names the one package,
# so nothing else is taken from backports.
add_backports_suite() {
  local codename=$1 list=/etc/apt/sources.list.d/sfx-backports.sources
  if cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -qw -- "$codename-backports"; then
    return 0
  fi
  local found uri keyring
  found=$(awk -v suite="$codename" '
    BEGIN { RS = "" }
    /(^|\n)Types:[^\n]*deb( |\n|$)/ {
      uri = ""; keyring = ""; has = 0
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^URIs:/) { split(lines[i], w, " "); uri = w[2] }
        if (lines[i] ~ /^Signed-By:/) { split(lines[i], w, " "); keyring = w[2] }
        if (lines[i] ~ /^Suites:/) { m = split(lines[i], w, " "); for (j = 2; j <= m; j++) if (w[j] == suite) has = 1 }
      }
      if (has && uri != "") { print uri " " keyring; exit }
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$found" ] && [ -f /etc/apt/sources.list ]; then
    found=$(awk -v suite="$codename" '$1 == "deb" {
        key = ""
        if (match($0, /signed-by=[^] ]+/)) key = substr($0, RSTART + 10, RLENGTH - 10)
        line = $0; sub(/\[[^]]*\]/, "", line); split(line, w, " ")
        if (w[3] == suite) { print w[2] " " key; exit }
      }' /etc/apt/sources.list)
  fi
  [ -n "$found" ] || die "no Debian source for $codename found to take the archive address from"
  read -r uri keyring <<<"$found"
  {
    echo "Types: deb"
    echo "URIs: $uri"
    echo "Suites: $codename-backports"
    echo "Components: main"
    [ -z "$keyring" ] || echo "Signed-By: $keyring"
  } | as_root tee "$list" >/dev/null
}

install_emulator() {
  needs_emulation || return 0
  local major
  major=$(qemu_major)
  if [ "${major:-0}" -lt 10 ]; then
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || die "cannot tell this Debian release's name from /etc/os-release"
    add_backports_suite "$codename"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq "qemu-user/$codename-backports" >/dev/null
    major=$(qemu_major)
    [ "${major:-0}" -ge 10 ] || die "qemu-user from $codename-backports is not version 10 or later"
    installed="qemu-user $major installed from $codename-backports, "
  fi
  ensure_handler
}

ensure_handler() {
  needs_emulation || return 0
  handler_registered && return 0
  local major
  major=$(qemu_major)
  [ "${major:-0}" -ge 10 ] || die "this kernel refuses 32-bit programs and qemu-i386 10 or later is missing (run make deps)"
  if [ ! -e "$binfmt/register" ]; then
    as_root mount -t binfmt_misc binfmt_misc "$binfmt" || die "cannot mount binfmt_misc on $binfmt"
  fi
  # F: the kernel opens the emulator now, so it is found from any mount namespace.
  printf ':%s:M::%s:%s:%s:F' "$handler_name" "$magic" "$mask" "$qemu" | as_root tee "$binfmt/register" >/dev/null ||
    die "registering the i386 handler in $binfmt failed"
  "$loader32" --version >/dev/null 2>&1 || die "the i386 handler is registered but $loader32 still does not start"
  say "this kernel refuses 32-bit programs: ${installed:-}i386 programs now run through $qemu (qemu $major)"
}

case "${1:-}" in
  install) install_emulator ;;
  ensure) ensure_handler ;;
  *) die "usage: i386-emulation.sh install | ensure" ;;
esac

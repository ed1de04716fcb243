#!/usr/bin/env bash
# Runs the package's maintainer scripts as dpkg would, each case in a private mount namespace: /etc
# is an overlay (the real addgroup and adduser write only the overlay's passwd and group) from a
# known start (no user or group quillbeck, also on a machine that has them), /var/lib and /run are
# empty folders of their own, and /run/systemd/system exists as on a machine run by systemd. systemctl, quilsrv and deb-systemd-invoke are stand-ins that record their calls;
# systemctl answers is-enabled and is-active as the case says.
#   maintainer_scripts_test.sh <folder holding postinst, prerm and postrm>
# Needs root, unshare and overlay mounts; exits 77 (skipped) without them.
set -euo pipefail
control=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/probe/up" "$work/probe/wk"
if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private mount -t overlay overlay \
     -o lowerdir=/etc,upperdir="$work/probe/up",workdir="$work/probe/wk" /etc 2>/dev/null; then
  echo "SKIP: the maintainer scripts run only as root, with mount namespaces and overlay mounts"
  exit 77
fi
mkdir -p "$work/bin"
for tool in quilsrv deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"$TOOL_LOG"\n' "$tool" >"$work/bin/$tool"
done
cat >"$work/bin/systemctl" <<'TOOL'
#!/bin/sh
echo "systemctl $*" >>"$TOOL_LOG"
case "$*" in
  *is-enabled*) [ "$UNIT_ENABLED" = yes ] ;;
  *is-active*) [ "$UNIT_ACTIVE" = yes ] ;;
esac
TOOL
chmod 755 "$work/bin"/*

# The sandbox: with <installed> "yes" the package was configured once before (its user made), with
# <unit> "yes" a service installed by "quilsrv /install" (unit and its enable link). Then the
# script runs with its arguments; its calls go to $TOOL_LOG, its output to stdout, and what is left
# afterwards to $STATE.
cat >"$work/sandbox.sh" <<'SANDBOX'
set -e
mount -t overlay overlay -o lowerdir=/etc,upperdir="$CASE_DIR/up",workdir="$CASE_DIR/wk" /etc
for accounts in passwd group shadow gshadow; do
  [ ! -e /etc/$accounts ] || sed -i '/^quillbeck:/d' /etc/$accounts
done
mount -t tmpfs none /var/lib
mount -t tmpfs none /run
mkdir -p /run/systemd/system
installed=$1 unit=$2 script=$3
shift 3
[ "$installed" = no ] || "$CONTROL/postinst" configure >/dev/null 2>&1
if [ "$unit" = yes ]; then
  mkdir -p /etc/systemd/system/multi-user.target.wants
  echo "[Service]" >/etc/systemd/system/QuillbeckLauncher.service
  ln -s ../QuillbeckLauncher.service /etc/systemd/system/multi-user.target.wants/QuillbeckLauncher.service
fi
: >"$TOOL_LOG"
"$CONTROL/$script" "$@"
{
  getent passwd quillbeck | cut -d: -f1,6,7 || echo "no user"
  getent group quillbeck | cut -d: -f1 || echo "no group"
  stat -c "%U:%G %a %n" /var/lib/quillbeck 2>/dev/null || echo "no data folder"
  [ -e /etc/systemd/system/QuillbeckLauncher.service ] && echo "unit" || echo "no unit"
} >"$STATE"
SANDBOX

# run_case <name> <installed> <unit> <enabled> <active> <script> <arguments...>
run_case() {
  local name=$1 installed=$2 unit=$3 enabled=$4 active=$5
  shift 5
  mkdir -p "$work/$name/up" "$work/$name/wk"
  CASE_DIR=$work/$name CONTROL=$control TOOL_LOG=$work/$name.log STATE=$work/$name.state \
    UNIT_ENABLED=$enabled UNIT_ACTIVE=$active PATH=$work/bin:$PATH \
    unshare -m --propagation private bash "$work/sandbox.sh" "$installed" "$unit" "$@" >"$work/$name.out" 2>&1 ||
    { cat "$work/$name.out" >&2; fail "$name: $* failed"; }
}
expect() {  # expect <name> <what: log|out|state> <text expected exactly>
  local got
  got=$(cat "$work/$1.$2")
  [ "$got" = "$3" ] || fail "$1: $2 is
$got
not
$3"
}

# First install: the user and group, the user's home the data folder (the group's alone), made
# without a word from adduser; no service is installed.
run_case install no no no no postinst configure
expect install out ""
expect install log ""
expect install state "quillbeck:/var/lib/quillbeck:/usr/sbin/nologin
quillbeck
quillbeck:quillbeck 2770 /var/lib/quillbeck
no unit"

# Upgrades, as Debian's helpers treat a package's service: an enabled service's unit is written anew
# by the new quilsrv, which enables and starts it (so one that was stopped runs afterwards); one
# that was running is restarted on the new launcher; a disabled one is restarted only when it runs.
run_case upgrade-running yes yes yes yes postinst configure 2.9.0
expect upgrade-running log "systemctl --quiet is-active QuillbeckLauncher.service
systemctl --quiet is-enabled QuillbeckLauncher.service
quilsrv /install
deb-systemd-invoke restart QuillbeckLauncher.service"
run_case upgrade-stopped yes yes yes no postinst configure 2.9.0
expect upgrade-stopped log "systemctl --quiet is-active QuillbeckLauncher.service
systemctl --quiet is-enabled QuillbeckLauncher.service
quilsrv /install"
run_case upgrade-disabled yes yes no no postinst configure 2.9.0
expect upgrade-disabled log "systemctl --quiet is-active QuillbeckLauncher.service
systemctl --quiet is-enabled QuillbeckLauncher.service"
run_case upgrade-disabled-running yes yes no yes postinst configure 2.9.0
expect upgrade-disabled-running log "systemctl --quiet is-active QuillbeckLauncher.service
systemctl --quiet is-enabled QuillbeckLauncher.service
deb-systemd-invoke restart QuillbeckLauncher.service"
run_case upgrade-no-service yes no no no postinst configure 2.9.0
expect upgrade-no-service log ""

# prerm: removal takes the service away; an upgrade leaves it running for postinst to restart.
run_case remove-service yes yes yes yes prerm remove
expect remove-service log "quilsrv /uninstall"
run_case upgrade-prerm yes yes yes yes prerm upgrade 3.0.0
expect upgrade-prerm log ""

# Remove keeps the data; purge says what it removes, then removes the data folder (stored
# passwords) and a unit left behind; the user and group stay, as Debian keeps system users.
run_case remove yes no no no postrm remove
expect remove state "quillbeck:/var/lib/quillbeck:/usr/sbin/nologin
quillbeck
quillbeck:quillbeck 2770 /var/lib/quillbeck
no unit"
run_case purge yes yes no no postrm purge
grep -q "removing /var/lib/quillbeck (task profiles, stored passwords, task logs)" "$work/purge.out" ||
  fail "purge does not say what it removes: $(cat "$work/purge.out")"
expect purge state "quillbeck:/var/lib/quillbeck:/usr/sbin/nologin
quillbeck
no data folder
no unit"
echo "maintainer scripts behave"

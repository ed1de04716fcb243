#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed programs from there: each must
# find its engine, built-in files and help in the installed layout, and the menu files must validate.
#   install_test.sh <build folder> <help page expected, or "">
set -euo pipefail
build=$1
help_page=${2:-}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
prefix=$work/usr
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/quillbeck bin/quilsrv lib/quillbeck/libquilcore.so share/applications/quillbeck.desktop \
         share/icons/hicolor/scalable/apps/quillbeck.svg share/metainfo/com.example.Quillbeck.metainfo.xml \
         share/man/man1/quillbeck.1.gz share/man/man8/quilsrv.8.gz share/doc/quillbeck/copyright; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -z "$help_page" ] || [ -f "$prefix/share/quillbeck/help/$help_page" ] || fail "help page $help_page is not installed"
# Nothing of the build tree may be needed at run time.
if readelf -d "$prefix/bin/quillbeck" "$prefix/bin/quilsrv" | grep -E 'RPATH|RUNPATH' | grep -q "$build"; then
  fail "an installed program still points into the build folder"
fi

desktop-file-validate "$prefix/share/applications/quillbeck.desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/com.example.Quillbeck.metainfo.xml" >/dev/null ||
  fail "AppStream metainfo does not validate"

# True while the engine started from the installed tree holds its presence lock (a record lock, which
# a test lock of the same kind runs into).
engine_runs() {
  local lock=$1/global/QUILLBECK_CORE_MUTEX.lock
  [ -f "$lock" ] && ! python3 -c 'import fcntl, sys
with open(sys.argv[1], "r+") as f: fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)' "$lock" 2>/dev/null
}
# Bounds for a hang (300 s), not measures: a slow, busy machine may take long to start a program.
wait_for_engine() {
  for _ in $(seq 1 3000); do
    engine_runs "$1" && return 0
    sleep 0.1
  done
  return 1
}

wait_for_file() {
  for _ in $(seq 1 3000); do
    [ -f "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# The service launcher, run by hand on a data folder of its own.
mkdir -p "$work/srv-run" "$work/srv-data"
QUILLBECK_RUNTIME_DIR=$work/srv-run QUILLBECK_DATA_DIR=$work/srv-data \
  "$prefix/bin/quilsrv" 2>"$work/quilsrv.log" &
srv=$!
wait_for_engine "$work/srv-run" || { cat "$work/quilsrv.log" >&2; fail "the installed quilsrv did not start its engine"; }
wait_for_file "$work/srv-data/English.lng" || fail "the installed engine wrote no built-in files"
kill -TERM $srv
wait $srv || fail "quilsrv did not stop cleanly"
grep -q "Quillbeck engine stopped." "$work/quilsrv.log" || fail "quilsrv did not report its stop"

# The desktop program on the offscreen platform, which loads the engine itself.
mkdir -p "$work/gui-run" "$work/gui-data"
QT_QPA_PLATFORM=offscreen QUILLBECK_RUNTIME_DIR=$work/gui-run QUILLBECK_DATA_DIR=$work/gui-data \
  "$prefix/bin/quillbeck" >"$work/quillbeck.log" 2>&1 &
gui=$!
wait_for_engine "$work/gui-run" || { cat "$work/quillbeck.log" >&2; fail "the installed quillbeck did not load its engine"; }
wait_for_file "$work/gui-data/servers.xml" || fail "the installed desktop program wrote no servers.xml"
kill -TERM $gui
wait $gui || true
echo "installed layout works"

#!/usr/bin/env bash
# Builds the Debian package from a build folder and reads it back: its files where the installed
# layout puts them, dependencies computed from the programs, and the maintainer scripts.
#   package_test.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/quillbeck_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package was made"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quillbeck ./usr/bin/quilsrv ./usr/lib/quillbeck/libquilcore.so \
         ./usr/share/applications/quillbeck.desktop ./usr/share/icons/hicolor/scalable/apps/quillbeck.svg \
         ./usr/share/metainfo/com.example.Quillbeck.metainfo.xml ./usr/share/quillbeck/help/index.html; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libssh-4 libssl3 libpugixml1v5; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script is missing"
done
grep -q "adduser --system" "$work/control/postinst" || fail "postinst makes no service user"
grep -q "quilsrv /uninstall" "$work/control/prerm" || fail "prerm leaves the service installed"
echo "package $(basename "$deb") is complete"

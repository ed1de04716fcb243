#!/usr/bin/env bash
# Builds the Debian package from a build folder and reads it back: lintian finds nothing to say, its
# files are where the installed layout puts them, the manual pages render and name every option the
# programs take, dependencies are computed from the programs, and the maintainer scripts behave.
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
         ./usr/share/metainfo/com.example.Quillbeck.metainfo.xml ./usr/share/quillbeck/help/index.html \
         ./usr/share/man/man1/quillbeck.1.gz ./usr/share/man/man8/quilsrv.8.gz \
         ./usr/share/doc/quillbeck/copyright ./usr/share/doc/quillbeck/changelog.gz; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done

# Debian's rules as lintian checks them: no error and no warning (its informational notes pass).
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }

# The manual pages render without a warning and name each option of their program's own --help.
dpkg-deb -x "$deb" "$work/root"
for page in man1/quillbeck.1.gz:quillbeck man8/quilsrv.8.gz:quilsrv; do
  file=$work/root/usr/share/man/${page%%:*}
  program=${page##*:}
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$work/page.txt" 2>"$work/page.err" ||
    fail "$file does not render"
  [ ! -s "$work/page.err" ] || { cat "$work/page.err" >&2; fail "$file renders with warnings"; }
  usage=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/$program" --help | head -n1)
  [[ "$usage" == "Usage: $program ["* ]] || fail "$program --help begins with: $usage"
  for option in $(tr -d '[]|' <<<"${usage#Usage: $program}"); do
    grep -qF -- "$option" "$work/page.txt" || fail "$file does not name $option"
  done
done

# Built with Debian's hardening flags: relocations read-only and bound at start, fortified functions.
# Only optimised builds take them (fortify needs optimisation); the sanitizer build is Debug.
# (grep reads all of readelf's output: with -q it could stop early and fail the pipe.)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ "$build_type" =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]]; then
  for binary in usr/bin/quillbeck usr/bin/quilsrv usr/lib/quillbeck/libquilcore.so; do
    readelf -lW "$work/root/$binary" | grep GNU_RELRO >/dev/null || fail "$binary has no read-only relocations"
    readelf -dW "$work/root/$binary" | grep -E 'BIND_NOW|FLAGS_1.* NOW' >/dev/null || fail "$binary is not bound at start"
    readelf --dyn-syms -W "$work/root/$binary" | grep '_chk@' >/dev/null || fail "$binary calls no fortified function"
  done
fi

# The licence, in the machine-readable copyright file and the AppStream metadata.
grep -qx "License: GPL-3.0-or-later" "$work/root/usr/share/doc/quillbeck/copyright" || fail "copyright: no GPL-3.0-or-later"
grep -q "<project_license>GPL-3.0-or-later</project_license>" \
  "$work/root/usr/share/metainfo/com.example.Quillbeck.metainfo.xml" || fail "metainfo: no GPL-3.0-or-later"

# The description: a summary and lines of Debian's width, no stray list separators.
description=$(dpkg-deb -f "$deb" Description)
if grep -qE '^ ?;' <<<"$description" || awk 'length > 79 { bad = 1 } END { exit !bad }' <<<"$description"; then
  fail "the description is malformed: $description"
fi
[ "$(dpkg-deb -f "$deb" Version)" = "$(zcat "$work/root/usr/share/doc/quillbeck/changelog.gz" | sed -n '1s/.*(\(.*\)).*/\1/p')" ] ||
  fail "the changelog's version is not the package's"
grep -q "xdg-utils" <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the package does not recommend xdg-utils"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libssh-4 libssl3 libpugixml1v5; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script is missing"
done
"$(dirname "$0")/maintainer_scripts_test.sh" "$work/control" || [ $? -eq 77 ] || fail "maintainer scripts"
echo "package $(basename "$deb") is complete"

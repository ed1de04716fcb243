#!/usr/bin/env bash
# Installs what building and testing Quillbeck needs on Debian 12. Idempotent and quiet.
#   scripts/setup.sh          build dependencies only
#   scripts/setup.sh --test   also the servers the integration tests run on loopback
set -euo pipefail

want_test=0
[ "${1:-}" = "--test" ] && want_test=1

build_pkgs=(cmake ninja-build g++ pkg-config dpkg-dev file libssl-dev libssh-dev libntlm0-dev libpugixml-dev libpcre2-dev
  zlib1g-dev libsystemd-dev qt6-base-dev qt6-multimedia-dev qt6-translations-l10n libqscintilla2-qt6-dev libvterm-dev
  libxcb1-dev libgl-dev libgtest-dev libgmock-dev libxxhash-dev)
test_pkgs=(vsftpd openssh-server openssh-client python3-aiosmtpd dovecot-pop3d dante-server tinyproxy curl openssl
  sshpass ncat netcat-openbsd passwd procps iproute2 vim-tiny desktop-file-utils appstream lintian man-db
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 libsodium23)
# proftpd and pure-ftpd conflict with vsftpd as "ftp-server"; they are unpacked, not installed.
unpacked_pkgs=(proftpd-core proftpd-mod-crypto pure-ftpd pure-ftpd-common)
unpack_root=/opt/quillbeck-peers

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

pkgs=("${build_pkgs[@]}")
[ $want_test -eq 1 ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
need_unpack=0
if [ $want_test -eq 1 ] && { [ ! -x $unpack_root/usr/sbin/proftpd ] || [ ! -x $unpack_root/usr/sbin/pure-ftpd ]; }; then
  need_unpack=1
fi

updated=0
apt_update() {
  if [ $updated -eq 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    updated=1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  # The test servers (vsftpd, sshd, dovecot, ...) are started by the tests themselves on 127.0.0.1;
  # a policy that refuses service starts keeps the packages from starting them on every interface.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee $policy >/dev/null
    "${sudo_cmd[@]}" chmod 755 $policy
    made_policy=1
    trap '[ $made_policy -eq 1 ] && "${sudo_cmd[@]}" rm -f $policy' EXIT
  fi
  # Through env: sudo would drop the variable from the environment, and debconf could then ask.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
  if [ $made_policy -eq 1 ]; then
    "${sudo_cmd[@]}" rm -f $policy
    made_policy=0
  fi
fi

if [ $need_unpack -eq 1 ]; then
  echo "setup: unpacking ${unpacked_pkgs[*]} into $unpack_root"
  apt_update
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  ( cd "$tmp" && "${sudo_cmd[@]}" apt-get download -qq "${unpacked_pkgs[@]}" >/dev/null 2>&1 )
  "${sudo_cmd[@]}" mkdir -p $unpack_root
  for d in "$tmp"/*.deb; do "${sudo_cmd[@]}" dpkg-deb -x "$d" $unpack_root; done
  rm -rf "$tmp"
fi
exit 0

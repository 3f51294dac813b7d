#!/usr/bin/env bash
# Installs what building and testing nolu-agent needs: apt-get on Debian and
# Ubuntu, dnf on RPM distributions. Safe to run again: it installs only what
# is missing.
set -euo pipefail

DEBIAN_PACKAGES=(
  cmake ninja-build g++ pkg-config git
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcli11-dev libutf8proc-dev libreadline-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  openssl ca-certificates iproute2 python3 python3-pexpect python3-pytest
  clang-format clang-tidy bash zsh less rpm man-db groff-base
  clang libclang-rt-14-dev llvm
)
RPM_PACKAGES=(
  cmake ninja-build gcc-c++ pkgconf-pkg-config git
  libcurl-devel openssl-devel json-devel cli11-devel utf8proc-devel readline-devel
  gtest-devel gmock-devel google-benchmark-devel cpp-httplib-devel
  openssl ca-certificates iproute python3 python3-pexpect python3-pytest
  clang-tools-extra bash zsh less rpm-build man-db groff-base
  clang compiler-rt llvm
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if command -v apt-get >/dev/null 2>&1; then
  missing=()
  for p in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
elif command -v dnf >/dev/null 2>&1; then
  missing=()
  for p in "${RPM_PACKAGES[@]}"; do
    rpm -q --whatprovides "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root dnf install -y "${missing[@]}"
  fi
else
  echo "install-deps: neither apt-get nor dnf found; install the packages listed in $0 by hand" >&2
  exit 1
fi

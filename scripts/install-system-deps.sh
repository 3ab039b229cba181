#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing; with --test also those that
# only the tests need. `make demo` installs the first set, `make test` both.
set -eu
packages=(g++ make pkg-config libyaml-dev libpcre2-dev libicu-dev libfmt-dev libgtest-dev)
# `make demo` asks the server with curl.
packages+=(curl)
if [ "${1:-}" = "--test" ]; then
  # Real database servers that the engine tests start on private sockets, the time-zone data they
  # read, and the Java runtime of Spark's local mode.
  packages+=(postgresql mariadb-server tzdata default-jre-headless)
  # The browser the playground's tests drive (Playwright cannot fetch its own here), and the load
  # generator of `make bench-serve`.
  packages+=(chromium wrk)
  # clang, its runtimes (libFuzzer, ASan, UBSan) and LLVM's C++ library for the fuzz targets;
  # g++'s own sanitizer runtimes (libasan8, libubsan1) come with g++.
  packages+=(clang-19 libclang-rt-19-dev libc++-19-dev libc++abi-19-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"

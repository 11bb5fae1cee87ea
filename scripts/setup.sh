#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  zlib1g-dev libfreetype-dev libjpeg-dev libopenjp2-7-dev libtiff-dev
  libpng-dev libxml2-dev
  libidn-dev # SASLprep of revision-6 passwords (stringprep)
  # The platform layer's runtime core (GLib, GIO) and msgfmt for its test catalogue.
  libglib2.0-dev gettext
  # The platform layer's graphics: Cairo (bitmaps, PDF pages; also the reference
  # bench_raster measures against), Pango over fontconfig, and the font the
  # headless backing pins.
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core
  # The platform layer's HTTP client and archive readers; openssl's s_server
  # is the HTTPS peer of the network tests.
  libcurl4-openssl-dev libarchive-dev openssl
  # The GTK host of the layers, and the X server its window checks run on
  # (xvfb-run needs xauth, which xvfb only recommends).
  libgtk-3-dev xvfb xauth
  # Media playback (playbin, appsrc, appsink, the discoverer) with the decoders
  # and muxers the media tests encode their fixtures with, and the web view's
  # engine.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libwebkit2gtk-4.1-dev
  # dbus-run-session: a session bus of their own for the application checks
  # (a later launch handing its URLs to the running instance).
  dbus
  desktop-file-utils # desktop-file-validate checks the reader's desktop entry
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # The fuzz build (scripts/fuzz.sh): clang with libFuzzer.
  clang libclang-rt-14-dev
  lld # the sanitizer builds link with it: several times faster than ld.bfd
  clang-format-14 # the format test (scripts/check-format.sh)
  # Fonts the engine substitutes for fonts a document does not embed: the
  # base-14 Type 1 twins, TrueType metric twins and CJK fallbacks; fc-list
  # finds them where Debian's folders do not.
  fontconfig fonts-urw-base35 fonts-croscore fonts-courier-prime
  fonts-droid-fallback fonts-nanum fonts-dejavu-core
  libjbig2dec0-dev # benchmarks only: the reference bench_jbig2 compares with
  libxext-dev libxtst-dev # benchmarks only: bench_app_window reads the screen and sends keys
  qpdf locales
  libxml2-utils # xmllint: the text tests check that exported XML is well-formed
  stress-ng # scripts/soak.sh keeps the cores it does not test on busy
)

# A locale with a decimal comma, for the writer's number formatting tests,
# and a Turkish one (its dotted and dotless i) for the text search tests.
# One `locale -a` for both.
ensure_comma_locale() {
  local have l
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
  for l in de_DE tr_TR; do
    if ! grep -qx "$(tr 'A-Z' 'a-z' <<<"$l").utf-\?8" <<<"$have"; then
      localedef -i "$l" -f UTF-8 "$l.UTF-8" >/dev/null 2>&1 || true
    fi
  done
}

# One dpkg-query for every package: a call per package cost seconds on a busy
# machine before every build. Unknown packages print nothing and so count as
# missing.
declare -A installed=()
while read -r name status; do
  [ "$status" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  ensure_comma_locale
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_comma_locale

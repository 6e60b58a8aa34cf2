#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Qevtrak needs,
# then the map page's npm packages. Returns at once when everything is present.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-webchannel-dev libqt6sql6-sqlite libqt6svg6 libgl-dev
  libcurl4-openssl-dev libpugixml-dev libsqlite3-dev sqlite3 zlib1g-dev libdeflate-dev libjpeg-dev libsodium-dev
  libcpp-httplib-dev liblua5.4-dev libxlsxwriter-dev poppler-utils unzip
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev heaptrack
  xvfb xauth x11-utils imagemagick fonts-dejavu-core openbox xdotool
  qt6-svg-dev tango-icon-theme
  ca-certificates tzdata
  qt6-multimedia-dev ffmpeg gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libgif-dev xdg-utils qt6-image-formats-plugins qt6-translations-l10n
  libreoffice-calc-nogui libreoffice-writer-nogui python3-openpyxl python3-pil
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Leaflet and the land outlines for the map page, pinned in mappage/package.json.
if [ -f "$here/mappage/package.json" ] && { [ ! -f "$here/mappage/node_modules/leaflet/dist/leaflet.js" ] || [ ! -f "$here/mappage/node_modules/world-atlas/countries-50m.json" ] || [ ! -f "$here/mappage/node_modules/topojson-client/dist/topojson-client.min.js" ]; }; then
  (cd "$here/mappage" && npm ci --no-audit --no-fund --loglevel=error)
fi

#!/usr/bin/env bash
# Builds the program for the real-app suite: a second build tree with test automation on and
# every server address pointed at the stand-in on 127.0.0.1:PORT.
#   build_app.sh SOURCE_DIR BUILD_DIR PORT [AUTOMATION]   (AUTOMATION: ON (default) or OFF,
#   the latter for `make run`)
set -euo pipefail
src=$1 build=$2 port=$3 automation=${4:-ON}
base=http://127.0.0.1:$port
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_AUTOMATION="$automation" \
  -DTARNWICK_API_BASE="$base" -DTARNWICK_UPDATE_BASE="$base" -DTARNWICK_SITE_BASE="$base" \
  -DTARNWICK_FLICKR_STATIC_HOST="$base" -DTARNWICK_FLICKR_WEB_HOST="$base" \
  -DTARNWICK_FLICKR_ICON_SCHEME=http -DTARNWICK_FLICKR_ICON_DOMAIN=localhost >/dev/null
cmake --build "$build" --target tarnwick

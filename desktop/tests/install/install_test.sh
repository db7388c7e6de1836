#!/usr/bin/env bash
# Installs the built program into a temporary prefix as `cmake --install` does for a user, and
# checks what the desktop gets: the program, a desktop entry and AppStream metadata that their
# validators accept, the icon in the six sizes (the whole mark on its tile), the licences of the
# built-in fonts, the attribution and licences of the built-in photographs, and a window whose
# class is the entry's StartupWMClass.
#
#   install_test.sh BUILD_DIR REPO_DIR
set -uo pipefail
build=$1
repo=$2
id=com.pembrel.tarnwick
sizes=(16 24 32 48 64 256)

work=$(mktemp -d /tmp/tarnwick-install-XXXXXX)
program=
cleanup() {
  # The entry starts the program, so it is not a child of this script: stop whatever runs the
  # installed file, and wait for it to go before its temporary home does.
  local exe pid alive pids=()
  for exe in /proc/[0-9]*/exe; do
    [ -n "$program" ] && [ "$(readlink "$exe" 2>/dev/null)" = "$program" ] || continue
    pid=${exe#/proc/}
    pids+=("${pid%/exe}")
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null
    for _ in $(seq 1 50); do
      alive=0
      for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ "$alive" -eq 1 ] || break
      sleep 0.1
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A prefix with a blank in it, as a folder in a home directory may have.
prefix="$work/my apps"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install into $prefix" >&2
  exit 1
fi

program="$prefix/bin/tarnwick"
entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -x "$program" ] || fail "no program at bin/tarnwick"

# The desktop entry.
if [ -f "$entry" ]; then
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
  value() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(value Name)" = "Tarnwick" ] || fail "Name is '$(value Name)'"
  [ "$(value Icon)" = "$id" ] || fail "Icon is '$(value Icon)'"
  [ -n "$(value Categories)" ] || fail "no Categories"
  # Exec names the installed program, quoted since the prefix has a blank (a string value's
  # backslashes doubled, as the entry writes them).
  [ "$(value Exec)" = "\"$program\"" ] || fail "Exec is '$(value Exec)', not the installed program"
else
  fail "no desktop entry at share/applications/$id.desktop"
fi

# The AppStream metadata.
if [ -f "$metainfo" ]; then
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $out"
  grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
  grep -q '<release version="1.0.1"' "$metainfo" || fail "metainfo has no release 1.0.1"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
else
  fail "no metainfo at share/metainfo/$id.metainfo.xml"
fi

# The licences of the fonts the page has built in: each the Open Font License of its family's
# authors (file name:authors).
for font in "hanken-grotesk:Hanken Grotesk" "instrument-serif:Instrument Serif" "geist-mono:Geist"; do
  licence="$prefix/share/licenses/tarnwick/${font%%:*}-OFL.txt"
  if [ ! -f "$licence" ]; then
    fail "no licence at share/licenses/tarnwick/${font%%:*}-OFL.txt"
  elif ! grep -q "SIL OPEN FONT LICENSE Version 1.1" "$licence" ||
    ! grep -q "Copyright .* The ${font#*:} Project Authors" "$licence"; then
    fail "$licence is not the Open Font License of the ${font#*:} authors"
  fi
done

# The photographs the program has built in: their record names every one of them with its author
# and licence, and the texts of the licences it names are beside it.
licences="$prefix/share/licenses/tarnwick"
record="$licences/photos-ATTRIBUTION.txt"
if [ ! -f "$record" ]; then
  fail "no photo attribution at share/licenses/tarnwick/photos-ATTRIBUTION.txt"
else
  for photo in "$repo"/desktop/placeholders/*.jpg; do
    line=$(grep -F "$(basename "$photo")" "$record")
    case "$line" in
      *"CC BY 4.0"* | *"CC0 1.0"*) ;;
      *) fail "the photo record gives $(basename "$photo") no author and licence: '$line'" ;;
    esac
  done
  grep -q "CC BY 4.0" "$record" && ! grep -q "Attribution 4.0 International Public License"     "$licences/photos-CC-BY-4.0.txt" 2>/dev/null && fail "no CC BY 4.0 text beside the photo record"
  grep -q "CC0 1.0" "$record" && ! grep -q "CC0 1.0 Universal" "$licences/photos-CC0-1.0.txt"     2>/dev/null && fail "no CC0 1.0 text beside the photo record"
fi

# The icons: each size square, RGBA, with transparent corners, the near-white tile along its
# edges, and the whole mark on it: the cloud's blue and the download badge's green, which an
# icon drawn without the mark's shadowed parts lacks.
judge_icon() {  # rows "x y red green blue alpha" of an N x N icon on stdin; prints its faults
  awk -v n="$1" '
    { count++ }
    $1 == 0 && $2 == 0 && $6 != 0 { corner = 1 }
    $1 == int(n / 2) && $2 == 0 && ($3 < 240 || $4 < 240 || $5 < 240 || $6 != 255) { edge = 1 }
    $6 > 200 && $4 > $3 + 60 && $4 > $5 + 10 { green++ }
    $6 > 200 && $5 > $3 + 80 && $5 > $4 + 20 { blue++ }
    END {
      if (count != n * n) print "it is not one " n " x " n " image"
      if (corner) print "its corner is not transparent"
      if (edge) print "its edge is not the near-white tile"
      if (!green) print "it has no download badge"
      if (!blue) print "it has no cloud"
    }'
}
png_pixels() {
  convert "$1" -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4 \5 \6/p'
}
for n in "${sizes[@]}"; do
  icon="$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png"
  if [ ! -f "$icon" ]; then
    fail "no ${n}x${n} icon"
    continue
  fi
  shape=$(identify -format '%wx%h %[channels]' "$icon")
  [ "$shape" = "${n}x${n} srgba" ] || fail "${n}x${n} icon is $shape"
  verdict=$(png_pixels "$icon" | judge_icon "$n")
  [ -z "$verdict" ] || fail "${n}x${n} icon: $verdict"
done

# The committed icons are what scripts/make-icons draws from the mark.
if bash "$repo/scripts/make-icons" "$work/icons" >/dev/null; then
  for n in "${sizes[@]}" 128; do
    differ=$(compare -metric AE -fuzz 3% "$work/icons/${n}x${n}.png" \
      "$repo/desktop/icons/${n}x${n}.png" null: 2>&1)
    [ "$differ" = "0" ] ||
      fail "desktop/icons/${n}x${n}.png is not what scripts/make-icons draws ($differ pixels differ)"
  done
else
  fail "scripts/make-icons failed"
fi

# The entry starts the installed program, whose window's class is the entry's StartupWMClass.
# Its data and caches go to the temporary folder.
find_window() {  # the installed program's main window: its id in $window, its class printed
  local w pid
  for w in $(xwininfo -root -tree 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tarnwick"/ {print $1}'); do
    pid=$(xprop -id "$w" _NET_WM_PID 2>/dev/null | awk '{print $3}')
    [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || continue
    window=$w
    echo "$(xprop -id "$w" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')"
    return 0
  done
  return 1
}
if [ -x "$program" ] && [ -f "$entry" ]; then
  mkdir -p "$work/home"
  if HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    XDG_CONFIG_HOME="$work/home/config" gio launch "$entry" >"$work/launch.log" 2>&1; then
    window=
    # A web view takes its time to come up on a busy machine.
    deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
      find_window >"$work/found" && break
      sleep 0.2
    done
    class=$(cat "$work/found")
    wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
    if [ -z "$window" ]; then
      running=no
      for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$program" ] && running=yes
      done
      fail "no window of the installed program within 120 s (running: $running):" \
        "$(head -c 2000 "$work/launch.log")"
    else
      [ "$class" = "$wanted" ] ||
        fail "the window's class is '$class', the entry's StartupWMClass '$wanted'"
      # The window icon built into the program: its width, its height, then ARGB values.
      verdict=$(xprop -id "$window" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' |
        tr ',' '\n' | awk '
          NR == 1 { w = $1 }
          NR > 2 {
            i = NR - 3
            print i % w, int(i / w), int($1 / 65536) % 256, int($1 / 256) % 256, $1 % 256,
                  int($1 / 16777216)
          }' | judge_icon 32)
      [ -z "$verdict" ] || fail "window icon: $verdict"
    fi
  else
    fail "gio launch: $(cat "$work/launch.log")"
  fi
fi

# A staged install (DESTDIR, as a package build does) names the final path, not the stage.
if DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/stage.log" 2>&1; then
  staged="$work/stage/usr/share/applications/$id.desktop"
  [ -x "$work/stage/usr/bin/tarnwick" ] || fail "staged install has no usr/bin/tarnwick"
  [ "$(sed -n 's/^Exec=//p' "$staged" 2>/dev/null)" = "/usr/bin/tarnwick" ] ||
    fail "staged entry's Exec is '$(sed -n 's/^Exec=//p' "$staged" 2>/dev/null)'"
else
  cat "$work/stage.log" >&2
  fail "cmake --install with DESTDIR"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed and checked: $prefix"

#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what an installation must hold: every
# file, the validators of the desktop entry, the AppStream data and the manual page, and a start of
# the installed program (--version, then its window under a private Xvfb). Then builds the Debian
# package and checks its dependencies and contents, and that the program it carries starts too.
# Usage: check_install.sh BUILD_DIR CMAKE CPACK
set -euo pipefail
build=$1 cmake=$2 cpack=$3

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

id=org.sonavire.sonavire
expected=(
  bin/sonavire
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/sonavire.svg
  share/man/man1/sonavire.1.gz
  share/doc/sonavire/changelog.gz
  share/doc/sonavire/copyright
  share/doc/sonavire/LICENSE
)
for size in 16 32 48 64 128 256; do
  expected+=(share/icons/hicolor/${size}x${size}/apps/sonavire.png)
done
for file in "${expected[@]}"; do
  [[ -s $prefix/$file ]] || fail "not installed: $file"
done
[[ -x $prefix/bin/sonavire ]] || fail "bin/sonavire is not executable"
# The default soundfont's calibration, computed at build time.
[[ -n $(find "$prefix/share/sonavire/calibration" -type f 2>/dev/null) ]] || fail "no calibration table in share/sonavire/calibration"
for size in 16 32 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/sonavire.png" | grep -q "PNG image data, $size x $size" \
    || fail "icon ${size}x${size} has another size"
done
# Nothing installed that the list does not know about.
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}") \
  | grep -v '^share/sonavire/' || true)
[[ -z $unexpected ]] || fail "unexpected files installed: $unexpected"

# The validators: errors, warnings and desktop-file-validate's hints fail.
desktop-file-validate "$prefix/share/applications/$id.desktop" | tee "$work/desktop.log"
! grep -E ': (error|warning|hint):' "$work/desktop.log" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
gzip -t "$prefix/share/man/man1/sonavire.1.gz" "$prefix/share/doc/sonavire/changelog.gz" || fail "gzip"
zcat "$prefix/share/man/man1/sonavire.1.gz" >"$work/sonavire.1"
LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$work/sonavire.1" 2>"$work/man.log"
[[ ! -s $work/man.log ]] || { cat "$work/man.log"; fail "groff warnings in the manual page"; }
# The manual page lists every option the program has.
options=$("$prefix/bin/sonavire" --help | grep -oE -- '--[a-z-]+' | sort -u)
sed 's/\\-/-/g' "$work/sonavire.1" >"$work/man.txt"
for option in $options; do
  grep -qF -- "$option" "$work/man.txt" || fail "the manual page lacks $option"
done
grep -q 'Exec=sonavire$' "$prefix/share/applications/$id.desktop" || fail "Exec line"
# The desktop actions: every exercise, and the "Son" dialog.
grep -q '^Exec=sonavire --all-exercises$' "$prefix/share/applications/$id.desktop" || fail "no Tous les exercices action"
grep -q '^Exec=sonavire --sound-settings$' "$prefix/share/applications/$id.desktop" || fail "no Son action"
for option in --sing --practice --tuning-settings --progress --score=; do
  grep -q "^Exec=sonavire $option\$" "$prefix/share/applications/$id.desktop" || fail "no action for $option"
done
# The README lists the desktop entry's actions there are, each with its option, and counts them.
actions=$(grep -c '^\[Desktop Action ' "$prefix/share/applications/$id.desktop")
listed=$(tr '\n' ' ' <"$(dirname "$0")/../../README.md" | grep -oE 'The desktop entry \([^)]*\) has [a-z]+ actions:[^.]*\.' || true)
[[ -n $listed ]] || fail "the README does not list the desktop entry's actions"
numbers=(zero one two three four five six seven eight nine ten)
[[ $listed == *" has ${numbers[$actions]} actions:"* ]] || fail "the README counts other actions than the $actions there are: $listed"
while read -r exec; do
  option=${exec#Exec=sonavire }
  [[ $listed == *"(\`$option\`"* ]] || fail "the README's actions lack $option"
done < <(sed -n '/^\[Desktop Action /,/^$/p' "$prefix/share/applications/$id.desktop" | grep '^Exec=')
# The phrases to sing from, where the score window looks for them (share/sonavire/partitions).
for phrase in arpeges.mid frere-jacques.musicxml gamme-do-majeur.musicxml tierces-sur-bourdon.musicxml; do
  [[ -s $prefix/share/sonavire/partitions/$phrase ]] || fail "phrase $phrase not installed"
done
diff -q "$prefix/share/doc/sonavire/LICENSE" "$(dirname "$0")/../../LICENSE" >/dev/null || fail "LICENSE differs"

# The program starts from wherever it is installed. $1: the prefix.
starts() {
  local at=$1
  local version
  version=$("$at/bin/sonavire" --version) || fail "$at/bin/sonavire --version"
  [[ $version == "sonavire "* ]] || fail "--version printed: $version"

  local display_file=$work/display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
  [[ -s $display_file ]] || fail "Xvfb did not start"
  local home=$work/home
  mkdir -p "$home"
  DISPLAY=:$(cat "$display_file") HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=xcb \
    "$at/bin/sonavire" --audio-file="$work/sound.wav" >"$work/program.log" 2>&1 &
  local program=$!
  local found=
  for _ in $(seq 150); do
    if DISPLAY=:$(cat "$display_file") xdotool search --name '^Sonavire$' >/dev/null 2>&1; then found=1; break; fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.2
  done
  # The program finds the calibration installed with it and measures nothing: without that
  # table it measures the first program's keys at start and writes them to its cache within
  # seconds.
  local measured=
  if [[ -n $found ]]; then
    sleep 3
    measured=$(find "$home/cache" -name '*.cal' 2>/dev/null | head -1 || true)
  fi
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  rm -f "$display_file"
  [[ -n $found ]] || { cat "$work/program.log"; fail "no window from $at/bin/sonavire"; }
  [[ -z $measured ]] || fail "$at/bin/sonavire did not find its calibration table and measured ($measured)"
  rm -rf "$home"
}
starts "$prefix"

# The Debian package.
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps missing (dpkg-dev)"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/sonavire_*.deb)
dpkg-deb -I "$deb" >"$work/info.txt"
depends=$(sed -n 's/^ Depends: //p' "$work/info.txt")
for needed in libqt6widgets6 libfluidsynth3 librtmidi6 libc6 timgm6mb-soundfont fonts-comic-neue fonts-liberation2; do
  grep -q "\b$needed\b" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; s|/$||' >"$work/contents.txt"
for file in "${expected[@]}"; do
  grep -qxF "usr/$file" "$work/contents.txt" || fail "not in the package: usr/$file"
done
grep -q '^usr/share/sonavire/calibration/.' "$work/contents.txt" || fail "no calibration table in the package"
# The description, byte for byte, its ";" included.
dpkg-deb -f "$deb" Description >"$work/description.txt"
cat >"$work/description.expected" <<'DESCRIPTION'
apprendre à accorder les intervalles à l'oreille
 Sonavire fait entendre une note de référence et une note aiguë désaccordée ;
 on accorde la note aiguë par pas de 25, 5 ou 1 Hz jusqu'à ce que l'intervalle
 sonne juste, puis le programme donne l'écart en cents et une note sur 20.
DESCRIPTION
cmp -s "$work/description.txt" "$work/description.expected" \
  || { diff "$work/description.expected" "$work/description.txt"; fail "the package's description"; }
[[ $(dpkg-deb -f "$deb" Maintainer) == "Sonavire <sonavire@sonavire.org>" ]] || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
# lintian: no error and no warning. Its hardening tags only hold for a build with
# -DSONAVIRE_DEBIAN_FLAGS=ON, as the package's own build is made.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  ! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian errors or warnings"
  if grep -q 'SONAVIRE_DEBIAN_FLAGS:BOOL=ON' "$build/CMakeCache.txt"; then
    ! grep -E 'hardening-no' "$work/lintian.log" || fail "lintian: not hardened"
  fi
else
  fail "lintian missing"
fi
dpkg-deb -x "$deb" "$work/root"
starts "$work/root/usr"
echo "install and package: all checks passed"

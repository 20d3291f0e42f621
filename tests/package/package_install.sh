#!/usr/bin/env bash
# The Debian package of this build folder, unpacked into a temporary root: the files of an
# installed program, run-time dependencies computed from the binaries, a valid menu entry and
# metainfo; then the installed program, started by its menu entry's command under the offscreen
# platform, finds its panel file below the prefix, reads its settings from $XDG_CONFIG_HOME (they
# point it at the installed simulator) and writes nothing below the prefix.
#   package_install.sh BUILD_DIR      exit 77 = skipped (cpack, dpkg-deb or dpkg-shlibdeps missing)
set -euo pipefail
build="${1:?build folder}"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 77; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}
waitfor() {  # waitfor SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# The package, as ./package makes it, but from this build.
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.out" 2>&1 || fail "cpack failed"
deb="$(ls "$work"/pkg/tavolux-scope_*.deb)"
arch="$(dpkg --print-architecture)"
[[ "$(basename "$deb")" =~ ^tavolux-scope_[0-9][0-9.]*_${arch}\.deb$ ]] || fail "package named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavolux-scope ] || fail "Package: $(field Package)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
depends="$(field Depends)"
for lib in libqt6widgets6 libqt6serialport6 libqt6network6 libqcustomplot libsodium libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
[ "$(ls "$root")" = usr ] || fail "the package installs outside /usr: $(ls "$root")"
for f in bin/tavolux-scope bin/tavolux-sim share/tavolux-scope/Tavolux3V34.uir share/tavolux-scope/logo5.png \
         share/applications/org.tavolux.scope.desktop share/metainfo/org.tavolux.scope.metainfo.xml \
         share/icons/hicolor/scalable/apps/tavolux-scope.svg share/icons/hicolor/256x256/apps/tavolux-scope.png \
         share/man/man1/tavolux-scope.1.gz share/man/man1/tavolux-sim.1.gz \
         share/doc/tavolux-scope/copyright share/doc/tavolux-scope/changelog.gz \
         lib/systemd/system/tavolux-scope.service lib/sysusers.d/tavolux-scope.conf \
         share/doc/tavolux-scope/serve.cfg.example; do
  [ -f "$root/usr/$f" ] || fail "the package lacks /usr/$f"
done
# The manual pages are the programs' own --help: every operation, and the exit codes.
page="$(zcat "$root/usr/share/man/man1/tavolux-scope.1.gz")"
for text in '\-\-identify' '\-\-get' '\-\-send' '\-\-record' '\-\-password\-record' '\-\-version' \
            '\-\-publish' 'Exit codes' 'wrong access password'; do
  grep -qF -- "$text" <<<"$page" || fail "man tavolux-scope lacks $text"
done
grep -qF -- '\-\-fault' <<<"$(zcat "$root/usr/share/man/man1/tavolux-sim.1.gz")" || fail "man tavolux-sim lacks --fault"
# Both answer --help and --version without a display, with status 0.
for program in tavolux-scope tavolux-sim; do
  for option in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" "$option" >"$work/option.out" 2>&1 ||
      fail "$program $option ended with $?"
  done
done
grep -qx 'tavolux-sim [0-9][0-9.]*' "$work/option.out" || fail "tavolux-sim --version: $(cat "$work/option.out")"
# Licence: GPL-3.0-or-later (it links QCustomPlot), in the copyright file and the metainfo.
copyright="$root/usr/share/doc/tavolux-scope/copyright"
grep -qx 'License: GPL-3.0-or-later' "$copyright" || fail "copyright: no License: GPL-3.0-or-later"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright: no pointer to the GPL-3 text"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/org.tavolux.scope.metainfo.xml" ||
  fail "metainfo: project_license is not GPL-3.0-or-later"

# lintian, as ./package runs it: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 || fail "lintian: $(grep -E '^[EW]:' "$work/lintian.out")"
fi

desktop="$root/usr/share/applications/org.tavolux.scope.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.tavolux.scope.metainfo.xml" >"$work/appstream.out" 2>&1 ||
    fail "appstreamcli validate"
fi

# The installed simulator, and settings that point the installed program at it. COM 1 names a
# device that does not exist, so no serial port of this machine is touched.
"$root/usr/bin/tavolux-sim" --tcp 127.0.0.1:0 --log "$work/frames.log" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
waitfor 30 grep -q '^tcp-port ' "$work/sim.out" || fail "simulator did not start"
port="$(sed -n 's/^tcp-port \([0-9]*\)$/\1/p' "$work/sim.out")"
config="$work/config/tavolux-scope"
mkdir -p "$config" "$work/home" "$work/runtime"
chmod 700 "$config" "$work/runtime"
printf '1\n1\n1\n127.0.0.1\n%s\n' "$port" >"$config/ComSettings.cfg"
printf '%s/nonexistent-com1\n' "$work" >"$config/SerialPorts.cfg"

listing() { (cd "$root" && find . -printf '%p %s %T@ %m\n' | sort); }
listing >"$work/before.lst"
command="$(sed -n 's/^Exec=//p' "$desktop")"
program="$root/usr/bin/${command%% *}"
[ -x "$program" ] || fail "the menu entry runs '$command', which the package does not hold"
(cd "$work/home" && exec env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
   QT_QPA_PLATFORM=offscreen "$program" >"$work/scope.out" 2>"$work/scope.err") &
scope=$!
pids+=("$scope")
# Start-up identified the sensor and read its parameters twice: the settings came from there.
parameter_reads() { [ "$(grep -c '^rx 0055 0003' "$work/frames.log" || true)" -ge 2 ]; }
waitfor 90 parameter_reads || fail "the installed program did not connect with the settings of $config"
kill -0 "$scope" 2>/dev/null || fail "the installed program ended early"
kill "$scope"
wait "$scope" 2>/dev/null || true

listing >"$work/after.lst"
diff "$work/before.lst" "$work/after.lst" >"$work/prefix.out" || fail "the program wrote below its prefix"
echo "package $(basename "$deb") ok; Depends: $depends"

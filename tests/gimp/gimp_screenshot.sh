#!/usr/bin/env bash
# GIMP's own window with a VORN picture open, on an Xvfb display, with a
# private profile holding the built plug-in:
#   gimp_screenshot.sh PLUGIN SCREENSHOT.png
# A two-layer picture (a red front layer with a hole, a green layer behind
# it) is opened; screenshots of the screen are taken until the canvas shows
# the green through the red and the Layers dialog shows each layer's
# preview on its own (gimp_screenshot_check.py).
set -euo pipefail
plugin=$1 screenshot=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/profile/plug-ins/file-vorn" "$work/home"
cp "$plugin" "$work/profile/plug-ins/file-vorn/file-vorn"
export HOME=$work/home GIMP2_DIRECTORY=$work/profile XDG_CONFIG_HOME=$work/home/config \
  XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
sample="$work/Zwei Ebenen – Loch.vrn"
/usr/bin/python3 -B "$here/gimp_screenshot_check.py" sample "$sample"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GDK_BACKEND=x11
dbus-run-session -- gimp-2.10 --new-instance --no-splash --no-fonts "$sample" \
  >"$work/gimp.log" 2>&1 &
pids+=($!)
# GIMP takes a while to start, open the picture and draw its previews.
for _ in $(seq 90); do
  sleep 2
  import -window root "$work/shot.png" 2>/dev/null || continue
  if /usr/bin/python3 -B "$here/gimp_screenshot_check.py" check "$work/shot.png" >"$work/check.txt"; then
    cp "$work/shot.png" "$screenshot"
    cat "$work/check.txt"
    exit 0
  fi
done
cp "$work/shot.png" "$screenshot" 2>/dev/null || true
cat "$work/check.txt"
echo "GIMP said:"; cat "$work/gimp.log"
exit 1

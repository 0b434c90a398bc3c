#!/usr/bin/env bash
# Real programs on a real picture, with the built loader and MIME database:
#   viewer_check.sh thumbnail CHECK MODULE_FILE DATA_HOME
#     gdk-pixbuf-thumbnailer -s 128 makes a PNG thumbnail of the sample.
#   viewer_check.sh eog CHECK MODULE_FILE DATA_HOME SCREENSHOT.png
#     Eye of GNOME opens the sample on an Xvfb display; a screenshot of its
#     window must show the picture's colours at known points.
set -euo pipefail
mode=$1 check=$2
export GDK_PIXBUF_MODULE_FILE=$3 XDG_DATA_HOME=$4
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A name with spaces and letters outside ASCII, as people name pictures.
sample="$work/Küste bei Nacht – Ébauche.vrn"
"$check" sample "$sample"

if [[ $mode == thumbnail ]]; then
  gdk-pixbuf-thumbnailer -s 128 "$sample" "$work/thumbnail.png"
  "$check" thumbnail "$work/thumbnail.png"
  exit
fi

screenshot=$5
# A display of our own; Xvfb writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# No desktop session: settings in memory, no accessibility bus, a private
# message bus for the application.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GDK_BACKEND=x11
dbus-run-session -- eog --new-instance "$sample" >"$work/eog.log" 2>&1 &
pids+=($!)
if ! "$check" window "$screenshot" 40; then
  echo "eog said:"; cat "$work/eog.log"
  exit 1
fi

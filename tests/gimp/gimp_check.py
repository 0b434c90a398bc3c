"""The GIMP plug-in in GIMP itself: gimp-console-2.10 in batch mode with a
private profile holding the built plug-in runs a Script-Fu program that
opens every file of the expected tables, writes each layer and the image
GIMP flattens as PNG, exports VORN files and opens them again; this script
then checks the PNGs against libvorn's per-layer pictures and the plug-in's
pixels, and GIMP's messages for the files it must refuse.

  gimp_check.py PLUGIN WORK_DIR
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys

from PIL import Image

import vorn
import reference
from conftest import SOURCE, table_rows


def scheme_string(text):
    return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"') + '"'


# GIMP starts a plug-in process for each file it opens or exports, which is
# what takes the time here; so the pictures are gathered in a few large
# images (atlases) written as one PNG each.
DUMP = """
; Opens in with load (file-vorn-load, or gimp-file-load to let GIMP find
; the plug-in) and puts each layer, then the picture GIMP makes of them all,
; side by side at x, y in atlas.
(define (vorn-place load in atlas x y)
  (let* ((image (car (load RUN-NONINTERACTIVE in in)))
         (width (car (gimp-image-width image)))
         (height (car (gimp-image-height image))))
    (gimp-image-convert-rgb image)
    (let ((flat (car (gimp-layer-new-from-visible image image "flat"))))
      (gimp-image-insert-layer image flat 0 (car (gimp-image-get-layers image))))
    (let* ((layers (cadr (gimp-image-get-layers image)))
           (count (vector-length layers)))
      (gimp-message (string-append "layers " (number->string (- count 1)) " in " in))
      ; Side by side in the image itself, merged, and copied as one layer:
      ; an atlas of a few hundred layers rather than thousands.
      (gimp-image-resize image (* width count) height 0 0)
      (let loop ((k 0))
        (if (< k count)
            (begin
              (gimp-item-set-visible (vector-ref layers k) TRUE)
              (gimp-layer-set-offsets (vector-ref layers k) (* k width) 0)
              (loop (+ k 1)))))
      (let* ((strip (car (gimp-image-merge-visible-layers image CLIP-TO-IMAGE)))
             (copy (car (gimp-layer-new-from-drawable strip atlas))))
        (gimp-image-insert-layer atlas copy 0 0)
        (gimp-layer-set-offsets copy x y)))
    (gimp-image-delete image)))

(define (vorn-try in atlas x y)
  (catch (gimp-message (string-append "refused: " in))
         (vorn-place file-vorn-load in atlas x y)))

(define (vorn-atlas width height)
  (let* ((atlas (car (gimp-image-new width height RGB)))
         (clear (car (gimp-layer-new atlas width height RGBA-IMAGE "clear" 100
                                     LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer atlas clear 0 0)
    (gimp-drawable-fill clear FILL-TRANSPARENT)
    atlas))

(define (vorn-save-atlas atlas out)
  (file-png-save-defaults RUN-NONINTERACTIVE atlas
    (car (gimp-image-merge-visible-layers atlas CLIP-TO-IMAGE)) out out)
  (gimp-image-delete atlas))

(define (vorn-export in out)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))
         (layers (cadr (gimp-image-get-layers image))))
    (gimp-file-save RUN-NONINTERACTIVE image (vector-ref layers 0) out out)
    (gimp-image-delete image)))

; An RGB image of two layers, the smaller one off to the side and half
; see-through: exported through GIMP's own conversion to indexed colours.
(define (vorn-export-rgb out)
  (let* ((image (car (gimp-image-new 40 30 RGB)))
         (back (car (gimp-layer-new image 40 30 RGBA-IMAGE "back" 100 LAYER-MODE-NORMAL)))
         (front (car (gimp-layer-new image 10 10 RGBA-IMAGE "front" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image back 0 0)
    (gimp-image-insert-layer image front 0 0)
    (gimp-context-set-foreground '(200 30 40))
    (gimp-drawable-fill back FILL-FOREGROUND)
    (gimp-context-set-foreground '(10 220 90))
    (gimp-drawable-fill front FILL-FOREGROUND)
    (gimp-layer-set-offsets front 35 25)
    (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 35 25 2 5)
    (gimp-drawable-edit-clear front)
    (gimp-selection-none image)
    (gimp-file-save RUN-NONINTERACTIVE image front out out)
    (gimp-image-delete image)))

(define (vorn-thumbnail in out)
  (let* ((answer (file-vorn-load-thumb in 128))
         (image (car answer)))
    (gimp-image-convert-rgb image)
    (file-png-save-defaults RUN-NONINTERACTIVE image
      (aref (cadr (gimp-image-get-layers image)) 0) out out)
    (gimp-message (string-append "thumbnail of " (number->string (cadr answer)) " x "
                                 (number->string (caddr answer))))
    (gimp-image-delete image)))
"""


def rgba_of(palette, transparent, indices):
    out = bytearray()
    for index in indices:
        out += palette[3 * index:3 * index + 3] + (b"\0" if index == transparent else b"\xff")
    return out


class Atlases:
    """Where each opened file's strip goes: its layers and GIMP's flattened
    picture side by side, strips one under the other in atlases of at most
    about 2^25 pixels (GIMP takes sides up to 524288)."""

    LIMIT = 1 << 25

    def __init__(self, out):
        self.out = out
        self.sizes = []  # [width, height] of each atlas

    def place(self, width, height, bands):
        strip = width * bands
        if not self.sizes or max(self.sizes[-1][0], strip) * (self.sizes[-1][1] + height) > \
                self.LIMIT or self.sizes[-1][1] + height > 524288:
            self.sizes.append([1, 0])
        atlas = self.sizes[-1]
        y = atlas[1]
        atlas[0] = max(atlas[0], strip)
        atlas[1] += height
        return len(self.sizes) - 1, 0, y

    def png(self, n):
        return self.out / ("atlas%d.png" % n)

    def definitions(self):
        return ["(define atlas%d (vorn-atlas %d %d))" % (n, w, max(h, 1))
                for n, (w, h) in enumerate(self.sizes)]

    def saves(self):
        return ["(vorn-save-atlas atlas%d %s)" % (n, scheme_string(self.png(n)))
                for n in range(len(self.sizes))]

    def bands(self, place, width, height, count):
        """The strip's bands in RGBA."""
        n, x, y = place
        im = Image.open(self.png(n)).convert("RGBA")
        return [im.crop((x + k * width, y, x + (k + 1) * width, y + height)).tobytes()
                for k in range(count)]


def same_shown(expected, got, what, failures):
    """Equal alpha everywhere, equal colour where opaque."""
    if len(got) != len(expected):
        failures.append("%s: %d bytes, expected %d" % (what, len(got), len(expected)))
        return
    for i in range(0, len(expected), 4):
        if got[i + 3] != expected[i + 3] or (expected[i + 3] and got[i:i + 3] != expected[i:i + 3]):
            failures.append("%s: pixel %d is %s, expected %s" % (
                what, i // 4, tuple(got[i:i + 4]), tuple(expected[i:i + 4])))
            return


def check_opened(picture, shown, what, failures):
    """GIMP's layers are the library's per-layer pictures (one layer of
    index 0 for an image of none), its flattened picture the plug-in's."""
    layers = [bytes(layer) for layer in picture.layers] or [bytes(picture.width * picture.height)]
    for k, layer in enumerate(layers):
        same_shown(rgba_of(picture.palette, picture.transparent, layer), shown[k],
                   "%s layer %d" % (what, k + 1), failures)
    same_shown(rgba_of(picture.palette, picture.transparent, bytes(picture.pixels)),
               shown[len(layers)], "%s flattened by GIMP" % what, failures)


def layers_reported(output, path):
    """The layer count GIMP reported for path, or None when it refused it."""
    marker = " in %s\n" % path
    for line in output.splitlines():
        if line.endswith(marker[:-1]) and "layers " in line:
            return int(line.split("layers ")[1].split(" ")[0])
    return None


def run_gimp(work, plugin, program):
    profile = work / "profile"
    (profile / "plug-ins" / "file-vorn").mkdir(parents=True)
    for folder in ("gradients", "brushes", "patterns", "palettes"):
        (profile / folder).mkdir()
    shutil.copy(plugin, profile / "plug-ins" / "file-vorn" / "file-vorn")
    home = work / "home"
    env = dict(os.environ, HOME=str(home), GIMP2_DIRECTORY=str(profile),
               XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
               XDG_CACHE_HOME=str(home / "cache"), LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    (work / "program.scm").write_text(program)
    batch = '(load %s)' % scheme_string(work / "program.scm")
    done = subprocess.run(["gimp-console-2.10", "-i", "-n", "--no-fonts", "--no-data",
                           "-b", batch, "-b", "(gimp-quit 0)"],
                          env=env, cwd=work, capture_output=True, text=True, timeout=1800)
    (work / "gimp-output.txt").write_text(done.stdout + done.stderr)
    return done.returncode, done.stdout + done.stderr


def main():
    plugin, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).resolve()
    out = work / "out"
    shutil.rmtree(work, ignore_errors=True)
    out.mkdir(parents=True)
    atlases = Atlases(out)
    actions = []
    opened = []  # (what, path, picture, place)

    def expect_open(what, path, picture, load="file-vorn-load"):
        bands = max(picture.layer_count, 1) + 1
        place = atlases.place(picture.width, picture.height, bands)
        actions.append("(vorn-place %s %s atlas%d %d %d)" % ((load, scheme_string(path)) + place))
        opened.append((what, path, picture, place))

    rows = table_rows()
    refused_rows = []
    for name, result, width, height, pixel_hash in rows:
        path = SOURCE / name
        if result != 0 or width == "0" or height == "0":
            # Each refused with a message naming the file; GIMP goes on.
            actions.append("(vorn-try %s atlas0 0 0)" % scheme_string(path))
            refused_rows.append(path)
            continue
        picture = vorn.read(path)
        assert "%016x" % reference.pixel_block_hash(
            picture.width, picture.height, bytes(picture.pixels)) == pixel_hash, name
        expect_open(name, path, picture)
    landscape = vorn.read(SOURCE / "samples/landscape.vrn")
    # Recognised by its first bytes, under a name without an extension.
    unnamed = out / "landscape without extension"
    shutil.copy(SOURCE / "samples/landscape.vrn", unnamed)
    expect_open("without .vrn", unnamed, landscape, "gimp-file-load")
    # Refused in GIMP's own limits, and a file that is not there.
    oversized = out / "oversized.vrn"
    oversized.write_bytes(b"VORN\0" + bytes(5) + struct.pack("<iiHB", 600000, 1, 1, 0) +
                          bytes(768) + bytes(81) + struct.pack("<I", 0) + struct.pack("<I", 0))
    missing = out / "missing.vrn"
    for path in (oversized, missing):
        actions.append("(vorn-try %s atlas0 0 0)" % scheme_string(path))
    # Exported, then opened again by GIMP's choice of plug-in.
    exported = out / "exported landscape.vrn"
    actions.append("(vorn-export %s %s)" % (scheme_string(SOURCE / "samples/landscape.vrn"),
                                            scheme_string(exported)))
    expect_open("exported", exported, landscape, "gimp-file-load")
    rgb = out / "from rgb.vrn"
    actions.append("(vorn-export-rgb %s)" % scheme_string(rgb))
    actions.append("(vorn-thumbnail %s %s)" % (scheme_string(SOURCE / "samples/landscape.vrn"),
                                               scheme_string(out / "thumbnail.png")))
    program = [DUMP] + atlases.definitions() + actions + atlases.saves()
    program.append('(gimp-message "all done")')
    status, output = run_gimp(work, plugin, "\n".join(program))

    failures = []
    if status != 0 or "all done" not in output:
        failures.append("gimp-console-2.10 ended with %d before the end:\n%s" % (status, output[-3000:]))
        print("\n".join(failures))
        return 1
    for path in refused_rows:
        if layers_reported(output, path) is not None:
            failures.append("%s opened" % path)
        elif "Could not open '%s'" % path not in output:
            failures.append("%s: no message" % path)
    for path, text in ((oversized, "larger than GIMP's largest image"), (missing, "for reading")):
        if "Could not open '%s'" % path not in output or text not in output:
            failures.append("no message for %s" % path.name)

    exported_picture = vorn.read(exported) if exported.exists() else None
    for what, path, picture, place in opened:
        if what == "exported":
            if exported_picture is None:
                failures.append("nothing exported")
                continue
            picture = exported_picture
        count = max(picture.layer_count, 1)
        if layers_reported(output, path) != count:
            failures.append("%s: %s layers in GIMP, %d in the file" % (
                what, layers_reported(output, path), count))
            continue
        check_opened(picture, atlases.bands(place, picture.width, picture.height, count + 1),
                     what, failures)

    # The export keeps the layers as GIMP shows them, with the transparent
    # index vorn-write would choose, and runs where shorter than literals.
    if exported_picture is not None:
        back = exported_picture
        opaque = set()
        for layer in landscape.layers:
            opaque |= set(bytes(layer)) - {landscape.transparent}
        chosen = min(set(range(256)) - opaque)
        if (back.layer_count, back.palette, back.transparent) != \
                (landscape.layer_count, landscape.palette, chosen):
            failures.append("export: %r (transparent index %d, vorn-write's rule %d) from %r"
                            % (back, back.transparent, chosen, landscape))
        else:
            for k, layer in enumerate(landscape.layers):
                same_shown(rgba_of(landscape.palette, landscape.transparent, bytes(layer)),
                           rgba_of(back.palette, back.transparent, bytes(back.layers[k])),
                           "exported layer %d" % (k + 1), failures)
        if os.path.getsize(exported) > os.path.getsize(SOURCE / "samples/landscape.vrn"):
            failures.append("export is larger than vorn-write's sample")

    made = vorn.read(rgb) if rgb.exists() else None
    if made is None or (made.width, made.height, made.layer_count) != (40, 30, 2):
        failures.append("RGB export: %r" % made)
    else:
        front, back_layer = bytes(made.layers[0]), bytes(made.layers[1])
        colour = lambda index: made.palette[3 * index:3 * index + 3]
        for i in range(40 * 30):
            x, y = i % 40, i // 40
            drawn = x >= 37 and y >= 25  # the front layer less its cleared strip
            if drawn != (front[i] != made.transparent) or \
                    (drawn and colour(front[i]) != bytes([10, 220, 90])):
                failures.append("RGB export: front layer at %d, %d" % (x, y))
                break
            if colour(back_layer[i]) != bytes([200, 30, 40]):
                failures.append("RGB export: back layer at %d, %d" % (x, y))
                break
    if "thumbnail of 320 x 200" not in output or \
            Image.open(out / "thumbnail.png").size != (320, 200):
        failures.append("thumbnail procedure")

    print("GIMP opened %d files layer by layer and refused %d, each with its message; "
          "exports checked" % (len(opened), len(refused_rows) + 2))
    for failure in failures[:40]:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

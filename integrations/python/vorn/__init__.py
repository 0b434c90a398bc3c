"""VORN images (*.vrn) in Python, over libvorn.

import vorn registers VORN with Pillow, when Pillow is there:
Image.open("x.vrn") gives the flattened picture (mode "P", the file's
palette, info["transparency"] the transparent index) and seek(1) to
seek(n_frames) each layer on its own; im.save("out.vrn") writes a one-layer
image, save_all=True with append_images one layer per image.

vorn.read(path_or_bytes) needs no Pillow.
"""
import os

from . import _library
from ._library import VornError

__all__ = ["Picture", "VornError", "read"]


class Picture:
    """A decoded VORN image.

    width, height, layer_count; palette: 768 bytes (red, green, blue per
    entry); transparent: the transparent index; pixels: the flattened
    picture's indices as a memoryview of height rows of width bytes
    (numpy.asarray(picture.pixels) is a height x width array sharing its
    memory); layers: each layer's own picture likewise, front layer first.
    """

    def __init__(self, header, pixels, layers):
        self.width = header.width
        self.height = header.height
        self.layer_count = header.layer_count
        self.palette = header.palette
        self.transparent = header.transparent
        self.pixels = _rows(pixels, header)
        self.layers = [_rows(layer, header) for layer in layers]

    def __repr__(self):
        return "<vorn.Picture %d x %d, %d layers, transparent index %d>" % (
            self.width, self.height, self.layer_count, self.transparent)


def _rows(indices, header):
    view = memoryview(indices)
    if header.width and header.height:
        return view.cast("B", (header.height, header.width))
    return view


def read(path_or_bytes, layers=True):
    """Decodes a VORN image from its bytes (bytes, bytearray, memoryview) or
    from a file (a str or path-like name). Raises VornError (an OSError)
    with the library's reason when the bytes are refused; layers=False
    leaves the layers out (Picture.layers is then empty)."""
    if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
        data = bytes(path_or_bytes)
    else:
        with open(os.fspath(path_or_bytes), "rb") as f:
            data = f.read()
    header = _library.read_header(data)
    pixels = _library.decode(data, header)
    return Picture(header, pixels, _library.decode_layers(data, header) if layers else [])


try:
    from . import _pillow
except ImportError:  # no Pillow: read() still serves
    _pillow = None
else:
    _pillow.register()

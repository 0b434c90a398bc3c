"""Writing VORN images from layers of palette indices, as vorn-write does:
runs for stretches of ten or more equal indices (a run takes nine bytes),
literals for the rest."""
import re
import struct

from . import _library

_MIN_RUN = 10
_STRETCH = re.compile(rb"(.)\1{%d,}" % (_MIN_RUN - 1), re.DOTALL)


def encode_layer(pixels):
    """One layer record: an empty layer header, the runs, the literals."""
    runs = []
    literals = bytearray()
    start = 0
    for stretch in _STRETCH.finditer(pixels):
        literals += pixels[start:stretch.start()]
        runs.append(struct.pack("<IIB", len(literals), stretch.end() - stretch.start(),
                                pixels[stretch.start()]))
        start = stretch.end()
    literals += pixels[start:]
    return b"".join([bytes(81), struct.pack("<I", len(runs)), *runs,
                     struct.pack("<I", len(literals)), bytes(literals)])


def check_size(width, height):
    """Refuses a size the decoder would refuse."""
    stride = (width + 3) // 4 * 4
    if width < 0 or height < 0 or width > 0x7FFFFFFF or height > 0x7FFFFFFF:
        raise ValueError("a VORN picture's width and height are 0 to 2147483647")
    if stride * height > _library.MAX_BYTES:
        raise ValueError("a VORN picture holds at most 2147483647 bytes; %d x %d is more"
                         % (width, height))


def serialize(width, height, transparent, palette, layers):
    """The image's bytes: layers are width * height indices each, front first;
    palette is up to 768 bytes of red, green, blue (the rest is black)."""
    check_size(width, height)
    if len(layers) > 0xFFFF:
        raise ValueError("a VORN image holds at most 65535 layers")
    palette = bytes(palette[:_library.PALETTE_BYTES]).ljust(_library.PALETTE_BYTES, b"\0")
    parts = [b"VORN\0" + bytes(5), struct.pack("<iiHB", width, height, len(layers), transparent),
             palette]
    for pixels in layers:
        if len(pixels) != width * height:
            raise ValueError("every layer holds width x height indices")
        parts.append(encode_layer(bytes(pixels)))
    if sum(len(part) for part in parts) > _library.MAX_BYTES:
        raise ValueError("the image would be over 2147483647 bytes")
    return b"".join(parts)


def choose_transparent(layers, see_through):
    """The transparent index as vorn-write chooses it: the first of the
    front layer's see-through entries that no opaque pixel uses, else the
    lowest index no opaque pixel uses. see_through[k] is the set of layer
    k's see-through entries. None when every index is used by an opaque
    pixel."""
    opaque = set()
    for pixels, clear in zip(layers, see_through):
        opaque.update(set(pixels) - clear)
    for index in sorted(see_through[0]) if see_through else []:
        if index not in opaque:
            return index
    for index in range(256):
        if index not in opaque:
            return index
    return None

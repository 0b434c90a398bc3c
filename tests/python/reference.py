"""A step-by-step VORN decoder in plain Python, written from the format's
description (docs/format.md) and sharing nothing with libvorn: the oracle
the Pillow plug-in's pictures and layers are checked against."""
import struct


class Refused(Exception):
    pass


def _u32(data, offset):
    if offset + 4 > len(data):
        raise Refused("truncated")
    return struct.unpack_from("<I", data, offset)[0]


def decode_layers(data):
    """(width, height, transparent, palette, [each layer's own picture])."""
    if len(data) < 789 or data[:5] != b"VORN\0":
        raise Refused("not VORN or truncated")
    width, height, count, transparent = struct.unpack_from("<iiHB", data, 10)
    if width < 0 or height < 0:
        raise Refused("negative size")
    if ((width + 3) // 4 * 4) * height > 0x7FFFFFFF:
        raise Refused("too large")
    total = width * height
    rows = bytearray(total)
    layers = []
    record = 789
    for _ in range(count):
        runs_at = record + 81
        run_count = _u32(data, runs_at)
        literals_at = runs_at + 4 + 9 * run_count + 4
        literal_count = _u32(data, literals_at - 4)
        if literals_at + literal_count > len(data):
            raise Refused("truncated")
        literals = data[literals_at:literals_at + literal_count]
        position = 0

        def put(chunk_length, chunk):
            nonlocal position
            if position < total:
                room = min(chunk_length, total - position)
                rows[position:position + room] = chunk(room)
            position += chunk_length

        reached = 0  # literals written so far
        for r in range(run_count):
            at, length, value = struct.unpack_from("<IIB", data, runs_at + 4 + 9 * r)
            if at < reached or at > literal_count:
                break
            put(at - reached, lambda n, k=reached: literals[k:k + n])
            reached = at
            put(length, lambda n, v=value: bytes([v]) * n)
        put(literal_count - reached, lambda n, k=reached: literals[k:k + n])
        layers.append(bytes(rows))
        record = literals_at + literal_count
    return width, height, transparent, data[21:789], layers


def flatten(width, height, transparent, layers):
    """The picture: each later layer shows where all before hold the
    transparent index; no layer gives index 0 everywhere."""
    if not layers:
        return bytes(width * height)
    picture = bytearray(layers[0])
    for layer in layers[1:]:
        for i, index in enumerate(picture):
            if index == transparent:
                picture[i] = layer[i]
    return bytes(picture)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def pixel_block_hash(width, height, indices):
    """FNV-1a 64 of the plug-in's pixel block: bottom row first, rows padded
    with zeros to a multiple of 4 bytes."""
    stride = (width + 3) // 4 * 4
    pad = bytes(stride - width)
    block = b"".join(indices[y * width:(y + 1) * width] + pad for y in reversed(range(height)))
    return fnv1a64(block)

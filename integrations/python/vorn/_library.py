"""libvorn through ctypes: the header, the flattened picture and each layer.

ctypes lets go of the GIL for the length of every call into the library, so
threads decode at once.
"""
import ctypes
import os

HEADER_BYTES = 21
PALETTE_BYTES = 768
LAYERS_OFFSET = HEADER_BYTES + PALETTE_BYTES
MAX_BYTES = 0x7FFFFFFF

OK = 0
NOT_VORN = 1
TRUNCATED = 2


class _Picture(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("layer_count", ctypes.c_uint32),
        ("transparent_index", ctypes.c_uint8),
        ("palette", ctypes.c_uint8 * PALETTE_BYTES),
    ]


class _Extent(ctypes.Structure):
    _fields_ = [("layers_found", ctypes.c_uint32), ("end", ctypes.c_uint32)]


class _LayerWalk(ctypes.Structure):
    _fields_ = [
        ("layer", ctypes.c_uint32),
        ("record", ctypes.c_uint32),
        ("drawn", ctypes.c_uint32),
    ]


def _load():
    # VORN_LIBRARY names another build of the library (the tests use the
    # one just built); otherwise the system's, as libvorn1 installs it.
    lib = ctypes.CDLL(os.environ.get("VORN_LIBRARY") or "libvorn.so.1")
    lib.vorn_version.restype = ctypes.c_uint32
    lib.vorn_version.argtypes = []
    lib.vorn_result_text.restype = ctypes.c_char_p
    lib.vorn_result_text.argtypes = [ctypes.c_int]
    lib.vorn_read_header.restype = ctypes.c_int
    lib.vorn_read_header.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Picture)]
    lib.vorn_find_end.restype = ctypes.c_int
    lib.vorn_find_end.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Extent)]
    lib.vorn_decode.restype = ctypes.c_int
    lib.vorn_decode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Picture),
                                ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t]
    lib.vorn_decode_layer.restype = ctypes.c_int
    lib.vorn_decode_layer.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                      ctypes.POINTER(_LayerWalk), ctypes.c_void_p,
                                      ctypes.c_size_t, ctypes.c_size_t]
    if lib.vorn_version() // 1000000 != 1:
        raise ImportError("libvorn %d is not version 1" % lib.vorn_version())
    return lib


_lib = _load()


class VornError(OSError):
    """A file libvorn refuses; the text is the library's reason."""

    def __init__(self, result):
        super().__init__(result_text(result))
        self.result = result


def result_text(result):
    return _lib.vorn_result_text(result).decode("utf-8", "replace")


class Header:
    """What the first bytes of an image say: size, layers, palette."""

    def __init__(self, picture):
        self.width = picture.width
        self.height = picture.height
        self.layer_count = picture.layer_count
        self.transparent = picture.transparent_index
        self.palette = bytes(picture.palette)


def read_header(data):
    """The header of data (bytes); the palette must be there too."""
    picture = _Picture()
    result = _lib.vorn_read_header(data, len(data), ctypes.byref(picture))
    if result == OK and len(data) < LAYERS_OFFSET:
        result = TRUNCATED
    if result != OK:
        raise VornError(result)
    return Header(picture)


def find_end(data):
    """Where the image in data ends; VornError when it does not lie within."""
    extent = _Extent()
    result = _lib.vorn_find_end(data, len(data), ctypes.byref(extent))
    if result != OK:
        raise VornError(result)
    return extent.end


def _address(buffer):
    if len(buffer) == 0:
        return None
    return ctypes.addressof((ctypes.c_uint8 * len(buffer)).from_buffer(buffer))


def decode(data, header):
    """The flattened picture's indices, top row first, width bytes a row."""
    find_end(data)  # a file cut short is refused before the picture is allocated
    indices = bytearray(header.width * header.height)
    picture = _Picture()
    result = _lib.vorn_decode(data, len(data), ctypes.byref(picture), _address(indices),
                              max(header.width, 1), len(indices))
    if result != OK:
        raise VornError(result)
    return indices


def _walk(data, header, rows, count):
    """Walks the first count layers through rows; after each, rows holds
    that layer's own picture (and is the next one's starting point)."""
    if len(rows) == 0:
        # An empty picture has nothing to draw; decode() has checked the file.
        for _ in range(count):
            yield
        return
    walk = _LayerWalk()
    address = _address(rows)
    for _ in range(count):
        result = _lib.vorn_decode_layer(data, len(data), ctypes.byref(walk), address,
                                        header.width, len(rows))
        if result != OK:
            raise VornError(result)
        yield


def decode_layer(data, header, number):
    """Layer number's own picture (0 is the front layer)."""
    find_end(data)
    rows = bytearray(header.width * header.height)
    for _ in _walk(data, header, rows, number + 1):
        pass
    return rows


def decode_layers(data, header):
    """Every layer's own picture, front layer first."""
    find_end(data)
    rows = bytearray(header.width * header.height)
    return [bytearray(rows) for _ in _walk(data, header, rows, header.layer_count)]

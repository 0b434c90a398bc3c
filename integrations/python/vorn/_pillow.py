"""VORN for Pillow: the flattened picture first, each layer through seek,
numbered as Pillow's PSD plug-in numbers layers (1 to n_frames), and saving
one image or several as layers."""
from PIL import Image, ImageFile, ImagePalette

from . import _library, _writer

FORMAT = "VORN"


def _accept(prefix):
    return prefix[:5] == b"VORN\0"


class VornImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "VORN layered paletted image"
    # Layers are decoded from the same file after the first load.
    _close_exclusive_fp_after_loading = False

    def _open(self):
        header = _library.read_header(self.fp.read(_library.LAYERS_OFFSET))
        if header.width == 0 or header.height == 0:
            # Pillow has pictures of no pixels, but not of 0 x 2^31 - 1
            # (it keeps a pointer a row); the other loaders refuse them too.
            raise OSError("The picture is empty (%d x %d)" % (header.width, header.height))
        self._header = header
        self._data = None
        self._size = (header.width, header.height)
        self.mode = "P"
        self.palette = ImagePalette.raw("RGB", header.palette)
        self.info["transparency"] = header.transparent
        bbox = (0, 0, header.width, header.height)
        self.layers = [("Layer %d" % (k + 1), "P", bbox, None)
                       for k in range(header.layer_count)]
        self.n_frames = header.layer_count
        self.is_animated = False
        self._fp = self.fp
        self.frame = 1
        self._min_frame = 1
        self._shows_layer = False  # the flattened picture until a seek
        self.tile = [("vorn", bbox, 0, None)]  # decoded by load()

    def _bytes(self):
        if self._data is None:
            self._fp.seek(0)
            self._data = self._fp.read()
        return self._data

    def seek(self, layer):
        # Unlike PSD, seek(1) right after opening gives layer 1 too, not
        # the flattened picture it replaces.
        if not self._seek_check(layer) and self._shows_layer:
            return
        self.frame = layer
        self._shows_layer = True
        self.tile = [("vorn", (0, 0) + self.size, 0, None)]
        name, _, bbox, _ = self.layers[layer - 1]
        return name, bbox

    def tell(self):
        return self.frame

    def load(self):
        if self.tile:
            data = self._bytes()
            if self._shows_layer:
                indices = _library.decode_layer(data, self._header, self.frame - 1)
            else:
                indices = _library.decode(data, self._header)
            self.load_prepare()
            self.frombytes(bytes(indices), "raw", "P")
            self.tile = []
            self.fp = None
        return Image.Image.load(self)

    def verify(self):
        # Every layer record lies within the file.
        _library.find_end(self._bytes())
        super().verify()


def _layer_indices(im):
    """An image's indices, palette (768 bytes) and see-through entries."""
    if im.mode in ("1", "L"):
        im = im.convert("L")
        palette = bytes(i for i in range(256) for _ in range(3))
    elif im.mode == "P":
        palette = bytes(im.getpalette() or b"").ljust(768, b"\0")[:768]
    else:
        raise OSError("cannot write mode %s as VORN" % im.mode)
    transparency = im.info.get("transparency")
    if transparency is None:
        clear = set()
    elif isinstance(transparency, int):
        clear = {transparency}
    elif isinstance(transparency, (bytes, bytearray)):
        half = [i for i, alpha in enumerate(transparency) if 0 < alpha < 255]
        if half:
            raise OSError("palette entries %s are half-transparent; a VORN image has one "
                          "transparent index and opaque colours" % half)
        clear = {i for i, alpha in enumerate(transparency) if alpha == 0}
    else:
        raise OSError("transparency %r is not a palette index" % (transparency,))
    return im.tobytes(), palette, clear


def _save_layers(images, fp):
    front = images[0]
    layers, see_through = [], []
    palette = None
    for im in images:
        if im.size != front.size:
            raise OSError("every layer must be %d x %d like the first, not %d x %d"
                          % (front.size + im.size))
        pixels, own_palette, clear = _layer_indices(im)
        if palette is None:
            palette = own_palette
        elif own_palette != palette:
            raise OSError("the layers must share the first image's palette")
        layers.append(pixels)
        see_through.append(clear)
    transparent = _writer.choose_transparent(layers, see_through)
    if transparent is None:
        raise OSError("opaque pixels use all 256 indices; a VORN image needs one free for "
                      "its transparent index")
    layers = [pixels.translate(bytes(transparent if i in clear else i for i in range(256)))
              for pixels, clear in zip(layers, see_through)]
    try:
        data = _writer.serialize(front.width, front.height, transparent, palette, layers)
    except ValueError as e:
        raise OSError(str(e)) from e
    fp.write(data)


def _save(im, fp, filename):
    _save_layers([im], fp)


def _save_all(im, fp, filename):
    # A VORN image opened from a file gives its layers, any other image
    # itself; then one layer for each appended image.
    if isinstance(im, VornImageFile) and im.n_frames > 0:
        images = []
        for k in range(1, im.n_frames + 1):
            im.seek(k)
            images.append(im.copy())
    else:
        images = [im]
    images += list(im.encoderinfo.get("append_images", []))
    _save_layers(images, fp)


def register():
    Image.register_open(FORMAT, VornImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_save_all(FORMAT, _save_all)
    Image.register_extension(FORMAT, ".vrn")
    Image.register_mime(FORMAT, "image/x-vorn")

"""The Pillow plug-in and vorn.read through Debian's Pillow, checked against
the plug-in's expected tables and a step-by-step decoder of our own."""
import concurrent.futures
import io
import os
import struct

import pytest
from PIL import Image, UnidentifiedImageError

import vorn
from vorn import _library
from conftest import SOURCE, table_rows
import reference

ROWS = table_rows()
LIBRARY_TEXTS = {_library.result_text(r) for r in range(1, 7)}


def row_id(row):
    return os.path.basename(row[0])[:24]


def colour_palette():
    return bytes(v for i in range(256) for v in (i, 255 - i, (i * 7) % 256))


def p_image(width, height, pixels, transparency=None, palette=None):
    im = Image.frombytes("P", (width, height), bytes(pixels))
    im.putpalette(palette or colour_palette())
    if transparency is not None:
        im.info["transparency"] = transparency
    return im


def saved(images, save_all=None):
    out = io.BytesIO()
    images[0].save(out, "VORN", save_all=len(images) > 1 if save_all is None else save_all,
                   append_images=images[1:])
    return out.getvalue()


def layers_of(im):
    pictures = []
    for k in range(1, im.n_frames + 1):
        im.seek(k)
        pictures.append(im.tobytes())
    return pictures


@pytest.mark.parametrize("row", ROWS, ids=row_id)
def test_table_row(row):
    name, result, width, height, pixel_hash = row
    data = (SOURCE / name).read_bytes()
    if result != 0:
        # The plug-in refuses it: so does Pillow, with its own exceptions.
        with pytest.raises(OSError) as refused:
            with Image.open(SOURCE / name) as im:
                im.load()
        if data[:5] == b"VORN\0":
            assert not isinstance(refused.value, UnidentifiedImageError)
            assert str(refused.value) in LIBRARY_TEXTS
        else:
            assert isinstance(refused.value, UnidentifiedImageError)
        with pytest.raises(OSError):
            vorn.read(data)
        return
    if width == "0" or height == "0":
        with pytest.raises(OSError, match="empty"):
            Image.open(SOURCE / name)
        picture = vorn.read(data, layers=False)
        assert (picture.width, picture.height) == (int(width), int(height))
        assert len(picture.pixels) == 0
        return
    w, h, transparent, palette, own_layers = reference.decode_layers(data)
    with Image.open(SOURCE / name) as im:
        assert (im.format, im.mode, im.size) == ("VORN", "P", (int(width), int(height)))
        assert im.info["transparency"] == transparent
        assert bytes(im.getpalette()) == palette
        flattened = im.tobytes()
        assert "%016x" % reference.pixel_block_hash(w, h, flattened) == pixel_hash
        assert flattened == reference.flatten(w, h, transparent, own_layers)
        assert (im.n_frames, im.tell(), im.is_animated) == (len(own_layers), 1, False)
        assert layers_of(im) == own_layers
    picture = vorn.read(data)
    assert bytes(picture.pixels) == flattened
    assert [bytes(layer) for layer in picture.layers] == own_layers


def test_open_reads_the_header_only_and_load_the_rest(source):
    data = (source / "samples/landscape.vrn").read_bytes()

    class Counted(io.BytesIO):
        furthest = 0

        def read(self, *args):
            chunk = super().read(*args)
            Counted.furthest = max(Counted.furthest, self.tell())
            return chunk

    im = Image.open(Counted(data))
    assert Counted.furthest <= _library.LAYERS_OFFSET
    im.load()
    assert Counted.furthest == len(data)


def test_layers_are_numbered_as_psd_numbers_them(source):
    with Image.open(source / "samples/landscape.vrn") as im:
        flattened = im.tobytes()
        assert [name for name, *_ in im.layers] == ["Layer 1", "Layer 2", "Layer 3"]
        assert all(mode == "P" and bbox == (0, 0, 320, 200) for _, mode, bbox, _ in im.layers)
        _, _, _, _, own = reference.decode_layers((source / "samples/landscape.vrn").read_bytes())
        # seek(1) straight after opening leaves the flattened picture for layer 1.
        assert im.seek(1) == ("Layer 1", (0, 0, 320, 200))
        assert im.tobytes() == own[0] != flattened
        for k in (3, 2, 3, 1):
            im.seek(k)
            assert im.tell() == k and im.tobytes() == own[k - 1]
        for outside in (0, 4, -1):
            with pytest.raises(EOFError):
                im.seek(outside)
        assert im.tell() == 1


@pytest.mark.parametrize("case", [
    # (layers, transparency of the front image, the index the file gets)
    ([[1, 2, 3, 4, 5, 6]], None, 0),
    ([[0, 1, 2, 3, 4, 5]], None, 6),
    ([[0, 1, 7, 7, 4, 5]], 7, 7),
    ([[0, 1, 7, 7, 4, 5], [9, 9, 9, 9, 9, 9]], 7, 7),
    ([[0, 1, 2, 2, 4, 5], [3, 3, 3, 3, 3, 3]], None, 6),
    ([[0, 1, 2, 2, 4, 5], [3, 3, 3, 3, 6, 3]], b"\xff\xff\x00", 2),
    ([[0, 1, 2, 2, 4, 5], [2, 2, 2, 2, 2, 2]], b"\xff\xff\x00", 3),
], ids=["free-0", "lowest-free", "own-index", "own-index-2-layers", "lowest-over-layers",
        "trns-entry", "trns-entry-used-behind"])
def test_save_chooses_the_transparent_index_as_vorn_write_does(case):
    layers, transparency, expected = case
    images = [p_image(3, 2, pixels, transparency if k == 0 else None)
              for k, pixels in enumerate(layers)]
    data = saved(images)
    with Image.open(io.BytesIO(data)) as im:
        assert im.info["transparency"] == expected
        assert im.n_frames == len(layers)
        got = layers_of(im)
    clear = {transparency} if isinstance(transparency, int) else (
        {i for i, a in enumerate(transparency or b"") if a == 0})
    for pixels, layer, k in zip(layers, got, range(len(layers))):
        own_clear = clear if k == 0 else set()
        assert list(layer) == [expected if p in own_clear else p for p in pixels]


@pytest.mark.parametrize("size,count", [((1, 1), 1), ((157, 93), 1), ((64, 48), 4)])
def test_save_and_open_give_the_same_layers(size, count):
    width, height = size
    layers = []
    for k in range(count):
        # Long stretches (runs) beside changing pixels (literals).
        layers.append(bytes(((x // 16) * (k + 1) if y % 3 else (x + y + k) % 200) + 1
                            for y in range(height) for x in range(width)))
    images = [p_image(width, height, pixels, 0 if k == 0 else None)
              for k, pixels in enumerate(layers)]
    data = saved(images)
    # Our own decoder reads the file as the format describes it.
    w, h, transparent, palette, own = reference.decode_layers(data)
    assert (w, h, transparent, palette, own) == (width, height, 0, colour_palette(), layers)
    with Image.open(io.BytesIO(data)) as im:
        assert im.tobytes() == reference.flatten(w, h, 0, layers)
        assert layers_of(im) == layers
        # save_all of a VORN image keeps its layers.
        assert reference.decode_layers(saved([im], save_all=True))[4] == layers


def test_runs_where_shorter_than_literals():
    solid = p_image(100, 100, bytes([5]) * 10000)
    # One run per 2^32-1 pixels: the whole layer is one 9-byte run.
    assert len(saved([solid])) == 789 + 81 + 4 + 9 + 4
    short = p_image(9, 1, bytes([5]) * 9)
    assert len(saved([short])) == 789 + 81 + 4 + 4 + 9


def test_grey_images_are_saved_with_a_grey_palette():
    im = Image.frombytes("L", (4, 1), bytes([0, 50, 100, 255]))
    with Image.open(io.BytesIO(saved([im]))) as back:
        assert back.convert("L").tobytes() == bytes([0, 50, 100, 255])


@pytest.mark.parametrize("images,message", [
    ([Image.new("RGB", (2, 2))], "cannot write mode RGB"),
    ([p_image(256, 1, range(256))], "all 256 indices"),
    ([p_image(2, 1, [1, 2]), p_image(1, 2, [1, 2])], "must be 2 x 1"),
    ([p_image(2, 1, [1, 2]), p_image(2, 1, [1, 2], palette=bytes(768))], "share"),
    ([p_image(2, 1, [1, 2], transparency=b"\xff\x80")], "half-transparent"),
], ids=["rgb", "no-free-index", "sizes-differ", "palettes-differ", "half-transparent"])
def test_save_refuses_what_a_vorn_image_cannot_hold(images, message, tmp_path):
    target = tmp_path / "out.vrn"
    with pytest.raises(OSError, match=message):
        images[0].save(target, save_all=len(images) > 1, append_images=images[1:])
    # Pillow removes the file it made; nothing half-written is left.
    assert not target.exists()


def test_save_by_extension_and_overwrite(source, tmp_path):
    target = tmp_path / "vörn picture.vrn"
    target.write_bytes(b"old")
    with Image.open(source / "samples/tiny.vrn") as im:
        im.save(target)
        flattened = im.tobytes()
    with Image.open(target) as back:
        assert back.format == "VORN" and back.tobytes() == flattened and back.n_frames == 1


def test_rgba_is_see_through_at_the_transparent_index():
    data = saved([p_image(3, 2, [0, 1, 2, 2, 4, 5], transparency=2)])
    with Image.open(io.BytesIO(data)) as im:
        assert im.info["transparency"] == 2
        assert im.convert("RGBA").tobytes()[3::4] == bytes([255, 255, 0, 0, 255, 255])


def test_thumbnail(source):
    with Image.open(source / "samples/landscape.vrn") as im:
        indices = set(im.tobytes())
        im.thumbnail((64, 64))
        assert im.size == (64, 40) and im.mode == "P"
        assert set(im.tobytes()) <= indices


def test_verify(source):
    with Image.open(source / "samples/landscape.vrn") as im:
        im.verify()
    # The header is whole, a layer is cut short: opening succeeds, verify
    # and load do not.
    for check in (lambda im: im.verify(), lambda im: im.load()):
        with Image.open(source / "tests/fixtures/truncated-landscape.vrn") as im:
            with pytest.raises(OSError) as refused:
                check(im)
            assert str(refused.value) == _library.result_text(_library.TRUNCATED)


def test_cut_and_damaged_files_raise_and_never_crash(source):
    data = (source / "samples/landscape.vrn").read_bytes()
    for length in list(range(0, 800, 7)) + list(range(800, len(data), 397)):
        try:
            with Image.open(io.BytesIO(data[:length])) as im:
                im.load()
                layers_of(im)
        except OSError:
            continue
        pytest.fail("%d of %d bytes open" % (length, len(data)))
    # Counts that lie: each refused or decoded, never more.
    for offset in (18, 19, 789 + 81, 789 + 81 + 3):
        damaged = bytearray(data)
        damaged[offset] = 0xFF
        try:
            with Image.open(io.BytesIO(bytes(damaged))) as im:
                im.load()
                layers_of(im)
        except OSError as e:
            assert str(e) in LIBRARY_TEXTS


def test_decodes_in_several_threads_at_once(source):
    names = ["samples/landscape.vrn", "samples/odd-width.vrn", "tests/fixtures/huge-runs.vrn"]
    expected = {}
    for name in names:
        with Image.open(source / name) as im:
            expected[name] = (im.tobytes(), layers_of(im))

    def work(name):
        with Image.open(source / name) as im:
            return name, (im.tobytes(), layers_of(im))

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for name, got in pool.map(work, names * 8):
            assert got == expected[name]


def test_read_takes_bytes_names_and_paths(source):
    path = source / "samples/odd-width.vrn"
    data = path.read_bytes()
    pictures = [vorn.read(data), vorn.read(bytearray(data)), vorn.read(memoryview(data)),
                vorn.read(str(path)), vorn.read(path)]
    for picture in pictures:
        assert (picture.width, picture.height, picture.layer_count) == (157, 93, 2)
        assert picture.pixels.shape == (93, 157)
        assert picture.pixels == pictures[0].pixels
        assert picture.palette == data[21:789] and picture.transparent == data[20]
    with pytest.raises(vorn.VornError) as refused:
        vorn.read(b"VORN\0" + bytes(20))
    assert refused.value.result == _library.TRUNCATED
    with pytest.raises(FileNotFoundError):
        vorn.read(source / "no such file.vrn")


def test_read_shares_its_memory_with_numpy(source):
    numpy = pytest.importorskip("numpy")
    picture = vorn.read(source / "samples/landscape.vrn")
    array = numpy.asarray(picture.pixels)
    assert array.shape == (200, 320) and array.dtype == numpy.uint8
    assert numpy.shares_memory(array, numpy.asarray(picture.pixels))
    layer = numpy.asarray(picture.layers[1])
    assert layer.tobytes() == bytes(picture.layers[1])

import os
import pathlib

import pytest

SOURCE = pathlib.Path(os.environ.get("VORN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def table_rows():
    """(file, result, width, height, pixel block hash) of every row of the
    expected tables, the plug-in's own answers."""
    rows = []
    for table in ("tests/expected.csv", "tests/corpus_expected.csv"):
        for line in (SOURCE / table).read_text().splitlines():
            if not line or line.startswith("#"):
                continue
            name, result, width, height, _, pixels = line.split(",")
            rows.append((name, int(result), width, height, pixels))
    return rows


@pytest.fixture
def source():
    return SOURCE

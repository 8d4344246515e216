#!/usr/bin/env python3
"""Writes a deterministic game folder for the benchmark.

    make_game.py PROFILE DIR

PROFILE is one of:
  main  - about 1 GiB in a few thousand files: many small ones, some of a few MB, four whose
          bzip2 copies are over 9,437,184 bytes (fetched by a GET each); half of the content
          does not compress, the rest compresses to roughly a half or a quarter.
  distant - about 275 MB: 2,000 small files, 20 of a few MB and four archives whose copies are
          fetched by a GET each (for the install over a long path, which moves a few MB/s).
  many  - 100,000 small files in 100 folders (for the quick check).
  huge  - one file of 2,000,000,000 bytes that compresses well (mostly zero runs), so that
          publishing it takes seconds, yet its copy is still fetched by a GET of its own.
  large - the first 400,000,000 bytes of huge (a copy of about 12.5 MB, also over the limit).
  tiny  - one file of 64 KiB.
  pak   - one archive of 400,000,000 bytes built like a game's package: assets of 4 KiB to 1 MiB
          one after another, of the three kinds of content above.
  pak-next - pak with about 1% changed, as a game update changes it: scattered assets rewritten
          in place and one new asset inserted in the middle (the rest moves along). The bytes
          changed are written to DIR/../pak-next.changed.

The same PROFILE always gives the same bytes: every file is drawn from its own seeded
generator. DIR must not exist yet; the caller decides about reuse.
"""

import os
import random
import sys

KIB = 1024
MIB = 1024 * KIB

# Maps each byte value to one of 16 (or 4) letters, evenly, for content of about 4 (or 2) bits of
# entropy per byte: bzip2 brings it down to roughly a half (or a quarter).
HALF_ENTROPY = bytes(b"abcdefghijklmnop"[i % 16] for i in range(256))
QUARTER_ENTROPY = bytes(b"ACGT"[i % 4] for i in range(256))


def content(rng: random.Random, size: int, kind: str) -> bytes:
    data = rng.randbytes(size)
    if kind == "half":
        return data.translate(HALF_ENTROPY)
    if kind == "quarter":
        return data.translate(QUARTER_ENTROPY)
    return data  # "random": does not compress


def write_file(path: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def log_uniform(rng: random.Random, low: int, high: int) -> int:
    return int(low * (high / low) ** rng.random())


def make_shaped(root: str, name: str, small: int, medium: int, large: list) -> None:
    """A game of `small` files of 200 B to 256 KiB, `medium` files of 1 to 8 MiB and large
    archives of the given (MiB, kind), each drawn from generators seeded with `name`."""
    rng = random.Random(f"{name}-layout")
    areas = ["maps", "textures", "sounds", "models", "ui", "scripts", "locale", "shaders"]
    # Small files, spread log-uniformly (about 37 KB each on average).
    for i in range(small):
        area = areas[i % len(areas)]
        size = log_uniform(rng, 200, 256 * KIB)
        kind = rng.choices(["random", "half", "quarter"], weights=[5, 3, 2])[0]
        path = os.path.join(root, "assets", area, f"pack{i % 37:02d}", f"{area}_{i:05d}.dat")
        write_file(path, content(random.Random(f"{name}-small-{i}"), size, kind))
    # Files of a few MB (about 3.4 MiB each on average).
    for i in range(medium):
        area = areas[i % len(areas)]
        size = log_uniform(rng, 1 * MIB, 8 * MIB)
        kind = "random" if i % 2 == 0 else "half"
        path = os.path.join(root, "assets", area, f"{area}_bundle_{i:03d}.pak")
        write_file(path, content(random.Random(f"{name}-medium-{i}"), size, kind))
    # Large archives, each copy well over 9,437,184 bytes.
    for i, (size_mib, kind) in enumerate(large):
        path = os.path.join(root, "archives", f"world_{i}.pak")
        write_file(path, content(random.Random(f"{name}-large-{i}"), size_mib * MIB, kind))
    write_file(os.path.join(root, "play.sh"), b"#!/bin/sh\necho 'The game would start here.'\n")


def make_main(root: str) -> None:
    make_shaped(root, "main", 2600, 150, [(40, "half"), (80, "random"), (120, "half"),
                                          (180, "random")])


def make_distant(root: str) -> None:
    make_shaped(root, "distant", 2000, 20, [(20, "random"), (28, "half"), (36, "random"),
                                            (44, "half")])


def make_many(root: str) -> None:
    rng = random.Random("many-layout")
    for i in range(100_000):
        size = rng.randint(16, 400)
        path = os.path.join(root, "entries", f"d{i // 1000:03d}", f"e{i:06d}.dat")
        write_file(path, content(random.Random(f"many-{i}"), size, "half"))
    write_file(os.path.join(root, "play.sh"), b"#!/bin/sh\n")


def write_sparse_pak(root: str, total: int) -> None:
    # Each 64 KiB piece: 2 KiB that do not compress, then zeros. bzip2's run-length stage shrinks
    # the zeros before its costly sort, so 2 GB compress in seconds to a copy of about 62 MB.
    rng = random.Random("huge")
    path = os.path.join(root, "data", "world.pak")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    zeros = bytes(64 * KIB - 2 * KIB)
    with open(path, "wb") as f:
        written = 0
        while written < total:
            piece = (rng.randbytes(2 * KIB) + zeros)[: total - written]
            f.write(piece)
            written += len(piece)
    write_file(os.path.join(root, "play.sh"), b"#!/bin/sh\n")


def make_huge(root: str) -> None:
    write_sparse_pak(root, 2_000_000_000)


def make_large(root: str) -> None:
    write_sparse_pak(root, 400_000_000)


def make_tiny(root: str) -> None:
    write_file(os.path.join(root, "data", "tiny.dat"), content(random.Random("tiny"), 64 * KIB,
                                                               "random"))
    write_file(os.path.join(root, "play.sh"), b"#!/bin/sh\n")


PAK_SIZE = 400_000_000
PAK_EDITS = 24           # scattered assets rewritten in place...
PAK_EDIT_SIZE = 80 * KIB
PAK_INSERTION = 2 * MIB  # ...and one new asset in the middle: about 4 MB, 1% of the archive


def pak_assets() -> list:
    rng = random.Random("pak-layout")
    assets, total = [], 0
    while total < PAK_SIZE:
        size = min(log_uniform(rng, 4 * KIB, 1 * MIB), PAK_SIZE - total)
        kind = rng.choices(["random", "half", "quarter"], weights=[5, 3, 2])[0]
        assets.append(content(random.Random(f"pak-asset-{len(assets)}"), size, kind))
        total += size
    return assets


def write_pak(root: str, data) -> None:
    path = os.path.join(root, "data", "world.pak")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        for piece in data:
            f.write(piece)
    write_file(os.path.join(root, "play.sh"), b"#!/bin/sh\n")


def make_pak(root: str) -> None:
    write_pak(root, pak_assets())


def make_pak_next(root: str) -> None:
    assets = pak_assets()
    rng = random.Random("pak-next")
    changed = 0
    for i in rng.sample(range(len(assets)), PAK_EDITS):
        size = min(PAK_EDIT_SIZE, len(assets[i]))
        start = rng.randrange(len(assets[i]) - size + 1)
        edit = content(random.Random(f"pak-edit-{i}"), size, "half")
        assets[i] = assets[i][:start] + edit + assets[i][start + size:]
        changed += size
    assets.insert(len(assets) // 2, content(random.Random("pak-insertion"), PAK_INSERTION, "half"))
    changed += PAK_INSERTION
    write_pak(root, assets)
    with open(os.path.join(os.path.dirname(os.path.abspath(root)), "pak-next.changed"), "w") as f:
        f.write(f"{changed}\n")


PROFILES = {
    "main": make_main,
    "distant": make_distant,
    "many": make_many,
    "huge": make_huge,
    "large": make_large,
    "tiny": make_tiny,
    "pak": make_pak,
    "pak-next": make_pak_next,
}


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in PROFILES:
        print(f"usage: {sys.argv[0]} {{{'|'.join(PROFILES)}}} DIR", file=sys.stderr)
        return 2
    root = sys.argv[2]
    if os.path.exists(root):
        print(f"{root} exists already", file=sys.stderr)
        return 1
    PROFILES[sys.argv[1]](root)
    return 0


if __name__ == "__main__":
    sys.exit(main())

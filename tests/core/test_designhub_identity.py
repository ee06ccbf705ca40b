"""Product loading by name and by path, and the product's identity."""

from __future__ import annotations

import os
import re
import threading
from pathlib import Path

import pytest

from nodrix_platform.core import api, geometry_cache
from nodrix_platform.core.designhub import DesignHub
from nodrix_platform.core.product import Product

ROOT_USDA = """#usda 1.0
(
    defaultPrim = "{name}"
)

def Xform "{name}"
{{
    double nodrix:product:mass = 1800
    double nodrix:target:cd = 0.28
}}
"""


def make_product(products: Path, name: str, suffix: str = ".usda") -> Path:
    folder = products / name
    folder.mkdir(parents=True)
    root = folder / f"{name}{suffix}"
    root.write_text(ROOT_USDA.format(name=name), encoding="utf-8")
    return root


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    monkeypatch.delenv("NODRIX_PRODUCTS_DIR", raising=False)
    return tmp_path


@pytest.fixture
def lookups(monkeypatch):
    """Records what reaches the product lookup and the geometry cache."""
    seen = {"find": [], "geometry": []}
    real_find = api._find_product_usd

    def find(name):
        seen["find"].append(name)
        return real_find(name)

    monkeypatch.setattr(api, "_find_product_usd", find)
    monkeypatch.setattr(geometry_cache, "resolve_product_geometry", lambda d: seen["geometry"].append(d))
    return seen


def test_load_by_name_builds_the_invoking_class(workspace, lookups):
    root = make_product(workspace / "products", "suv")
    product = Product.load("suv")
    assert type(product) is Product
    assert lookups["find"] == ["suv"]
    assert lookups["geometry"] == [root.parent]
    assert Path(product.usd_path) == root.resolve()
    assert product.name == "suv"
    assert product.specs["mass"] == 1800
    assert product.specs["usd_file"] == str(root.resolve())


def test_load_by_existing_path_skips_the_lookup(workspace, lookups, monkeypatch):
    root = make_product(workspace / "elsewhere", "suv")
    monkeypatch.chdir(root.parent)
    product = DesignHub.load("suv.usda")
    assert type(product) is DesignHub
    assert lookups["find"] == []
    assert product.usd_path == root.resolve()
    assert product.product_dir == root.parent.resolve()


@pytest.mark.parametrize("text", ["{dir}/ghost/ghost.usda", "{dir}/suv/suv.USDA", "{dir}/suv/suv.usd"])
def test_paths_that_are_not_existing_usd_files_are_looked_up_as_names(workspace, lookups, text):
    make_product(workspace / "products", "suv")
    (workspace / "products" / "suv" / "suv.USDA").write_text("#usda 1.0\n")
    (workspace / "products" / "suv" / "suv.usd").write_text("#usda 1.0\n")
    name = text.format(dir=workspace / "products")
    with pytest.raises(FileNotFoundError):
        DesignHub.load(name)
    assert lookups["find"] == [name]
    assert lookups["geometry"] == []


def test_lookup_stays_inside_the_products_directory(workspace):
    make_product(workspace, "outside")
    with pytest.raises(FileNotFoundError):
        api._find_product_usd("../outside")


@pytest.mark.parametrize(
    "root, identifier",
    [
        ("/w/products/suv/suv.usda", "suv"),
        ("/w/products/suv/eu/suv.usda", "suv:eu"),
        ("/w/products/a/b/c/x.usda", "a:c"),
        ("/w/products/x.usda", "products"),
        ("/home/u/x/y.usda", "home:x"),
        ("/w/products/\udcff/eu/x.usda", "\udcff:eu"),  # a directory name that is not UTF-8
    ],
)
def test_product_identifier(root, identifier):
    assert DesignHub(Path(root), {})._product_identifier() == identifier


def test_metadata_keys_in_order():
    meta = DesignHub(Path("/w/products/suv/suv.usda"), {}).metadata("freeze")
    assert list(meta.items()) == [("product", "suv"), ("product_id", "suv"), ("action", "freeze")]


class WithTargets(Product):
    @property
    def targets(self):
        return {"cd": 0.28}


@pytest.mark.parametrize(
    "cls, text", [(WithTargets, "Nodrix(suv, cd_target=0.28)"), (Product, "Nodrix(suv, cd_target=None)")]
)
def test_text_form_shows_the_cd_target(cls, text):
    assert repr(cls(Path("/w/products/suv/suv.usda"), {})) == text


class BrokenTargets(Product):
    @property
    def targets(self):
        raise LookupError("registry unreadable")


def test_text_form_lets_an_error_of_the_targets_through():
    with pytest.raises(LookupError, match="registry unreadable"):
        repr(BrokenTargets(Path("/w/products/suv/suv.usda"), {}))


def test_facade_members_win_over_the_gate_mixin():
    product = Product(Path("/w/products/suv/suv.usda"), {"cd": 0.3})
    assert product.name == "suv"
    assert product._vehicle == {"cd": 0.3}


CLASS_MACHINERY = {"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__"}


def test_members_in_declaration_order():
    assert [name for name in vars(DesignHub) if name not in CLASS_MACHINERY] == [
        "__init__",
        "load",
        "name",
        "specs",
        "available_domains",
        "has_range_competitiveness",
        "targets",
        "benchmarks",
        "current",
        "_known_domains",
        "_normalise_domain",
        "_valid_backends_for_domain",
        "set_solver",
        "resolve_dispatch_backend",
        "simulate",
        "metadata",
        "usd_path",
        "product_dir",
        "solvers",
        "diff",
        "range_competitiveness",
        "_product_identifier",
        "__repr__",
    ]


def test_specs_is_a_fresh_copy():
    product = DesignHub("/w/products/suv/suv.usda", {"cd": 0.3})
    specs = product.specs
    specs["extra"] = 1
    assert product.specs == {"cd": 0.3}
    assert product.specs is not product.specs
    assert product.usd_path == "/w/products/suv/suv.usda"


def test_specs_refuses_a_held_value_that_is_no_mapping():
    product = DesignHub("/w/products/suv/suv.usda", {})
    product._vehicle = [1]
    with pytest.raises(TypeError, match=r"^Expected dict, got list$"):
        product.specs


@pytest.mark.parametrize(
    "call, argument, expected, got",
    [
        (lambda: DesignHub("/x/x.usda", None), "vehicle", "dict", "NoneType"),
        (lambda: DesignHub.load(Path("suv")), "name_or_path", "str", "PosixPath"),
        (lambda: DesignHub("/x/x.usda", {}).metadata(1), "action", "str", "int"),
    ],
)
def test_argument_types_are_strict(call, argument, expected, got):
    with pytest.raises(TypeError) as err:
        call()
    assert str(err.value) == f"Argument '{argument}' has incorrect type (expected {expected}, got {got})"


def test_cached_geometry_references_resolve_inside_the_cache(workspace, nodrix_home):
    root = make_product(workspace / "products", "suv")
    cache = nodrix_home / "geometry"
    (cache / "body").mkdir(parents=True)
    (cache / "body" / "shell.usd").write_text("#usda 1.0\n")
    (workspace / "secret.usd").write_text("#usda 1.0\n")
    layer = root.parent / "layers" / "twin.usda"
    layer.parent.mkdir()
    layer.write_text("@nodrix-geo:///body/shell.usd@ @nodrix-geo:///../../secret.usd@ @nodrix-geo:///gone.usd@\n")

    resolved = geometry_cache.resolve_product_geometry(root.parent)

    shell = str((cache / "body" / "shell.usd").resolve())
    assert resolved == {"nodrix-geo:///body/shell.usd": shell}
    assert layer.read_text() == f"@{shell}@ @nodrix-geo:///../../secret.usd@ @nodrix-geo:///gone.usd@\n"


def test_a_failed_geometry_rewrite_leaves_the_layer_as_it_was(workspace, nodrix_home, monkeypatch):
    root = make_product(workspace / "products", "suv")
    (nodrix_home / "geometry").mkdir(parents=True)
    (nodrix_home / "geometry" / "shell.usd").write_text("#usda 1.0\n")
    layer = root.parent / "layers" / "twin.usda"
    layer.parent.mkdir()
    layer.write_text("@nodrix-geo:///shell.usd@\n")
    layer.chmod(0o640)

    def full_disk(_descriptor):
        raise OSError(28, "No space left on device")

    with monkeypatch.context() as patched:
        patched.setattr(os, "fsync", full_disk)
        with pytest.raises(OSError, match="No space left"):
            geometry_cache.resolve_product_geometry(root.parent)
    assert layer.read_text() == "@nodrix-geo:///shell.usd@\n"
    assert sorted(path.name for path in layer.parent.iterdir()) == ["twin.usda"]

    geometry_cache.resolve_product_geometry(root.parent)
    assert layer.read_text() == f"@{(nodrix_home / 'geometry' / 'shell.usd').resolve()}@\n"
    assert layer.stat().st_mode & 0o777 == 0o640


@pytest.fixture
def cached_shell(nodrix_home):
    """The cache with one file, and the text a reference to it becomes."""
    (nodrix_home / "geometry").mkdir(parents=True)
    (nodrix_home / "geometry" / "shell.usd").write_text("#usda 1.0\n")
    return f"@{(nodrix_home / 'geometry' / 'shell.usd').resolve()}@"


@pytest.mark.parametrize(
    "name, before, after",
    [
        # A name that leaves a file name's last few bytes free.
        ("x" * 246 + ".usda", b"@nodrix-geo:///shell.usd@\n", "{shell}\n"),
        # CRLF line ends, one inside a multi-line string: only the reference changes.
        (
            "twin.usda",
            b'#usda 1.0\r\ndoc = """first\r\nsecond"""\r\n@nodrix-geo:///shell.usd@\r\n',
            '#usda 1.0\r\ndoc = """first\r\nsecond"""\r\n{shell}\r\n',
        ),
    ],
    ids=["long name", "crlf"],
)
def test_a_geometry_rewrite_changes_only_the_references(workspace, cached_shell, name, before, after):
    root = make_product(workspace / "products", "suv")
    layer = root.parent / "layers" / name
    layer.parent.mkdir()
    layer.write_bytes(before)

    geometry_cache.resolve_product_geometry(root.parent)

    assert layer.read_bytes() == after.format(shell=cached_shell).encode()
    assert sorted(path.name for path in layer.parent.iterdir()) == [name]


@pytest.mark.parametrize("make", [os.mkfifo, Path.mkdir], ids=["fifo", "directory"])
def test_geometry_resolution_passes_over_what_is_no_regular_file(workspace, cached_shell, make):
    root = make_product(workspace / "products", "suv")
    layers = root.parent / "layers"
    layers.mkdir()
    odd = layers / "a.usda"
    make(odd)
    (layers / "twin.usda").write_text("@nodrix-geo:///shell.usd@\n")
    failures = []

    def resolve():
        try:
            geometry_cache.resolve_product_geometry(root.parent)
        except OSError as error:
            failures.append(error)

    worker = threading.Thread(target=resolve, daemon=True)
    worker.start()
    worker.join(timeout=30)
    if worker.is_alive():
        # Let the stuck open go, so the worker ends before the test does.
        os.close(os.open(odd, os.O_WRONLY | os.O_NONBLOCK))
        pytest.fail("the resolve opened a FIFO")
    assert failures == []
    assert (layers / "twin.usda").read_text() == f"{cached_shell}\n"


@pytest.mark.parametrize(
    "reference",
    [
        "@nodrix-geo:///body\x00shell.usd@",
        "@nodrix-geo:///" + "x" * 300 + ".usd@",
        "@nodrix-geo:///" + "d/" * 3000 + "a.usd@",
    ],
    ids=["nul", "name too long", "path too long"],
)
def test_a_reference_no_file_system_can_hold_stays_as_it_is(workspace, cached_shell, reference):
    root = make_product(workspace / "products", "suv")
    layers = root.parent / "layers"
    layers.mkdir()
    (layers / "a.usda").write_text(f"{reference} @nodrix-geo:///shell.usd@\n")
    (layers / "twin.usda").write_text("@nodrix-geo:///shell.usd@\n")

    resolved = geometry_cache.resolve_product_geometry(root.parent)

    assert list(resolved) == ["nodrix-geo:///shell.usd"]
    assert (layers / "a.usda").read_text() == f"{reference} {cached_shell}\n"
    assert (layers / "twin.usda").read_text() == f"{cached_shell}\n"


@pytest.mark.usefixtures("cached_shell")
def test_a_layer_that_is_not_utf8_is_named_and_left_as_it_was(workspace):
    root = make_product(workspace / "products", "suv")
    layer = root.parent / "layers" / "twin.usda"
    layer.parent.mkdir()
    before = b"#usda 1.0\n\xff@nodrix-geo:///shell.usd@\n"
    layer.write_bytes(before)

    with pytest.raises(ValueError, match=f"^Layer {re.escape(str(layer))} is not UTF-8 text: ") as raised:
        geometry_cache.resolve_product_geometry(root.parent)

    assert type(raised.value) is ValueError
    assert layer.read_bytes() == before
    assert sorted(path.name for path in layer.parent.iterdir()) == ["twin.usda"]

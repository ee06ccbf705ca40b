"""Product names: the product lookup and the solver server go by one rule."""

from __future__ import annotations

import pytest

from nodrix_platform.core import api
from nodrix_platform.mcp import mcp_server


@pytest.fixture
def products(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    return tmp_path / "products"


def add_product(products, name):
    root = products / name / f"{name}.usda"
    root.parent.mkdir(parents=True)
    root.write_text("#usda 1.0\n")
    return root


@pytest.mark.parametrize("name", ["aurora", "my car", "Zoé", ".concept", "suv-2.0"])
def test_a_product_the_server_finds_is_found_by_name_too(products, name):
    root = add_product(products, name)
    assert mcp_server._product_root(name) == root
    assert api._find_product_usd(name) == root.resolve()


@pytest.mark.parametrize("name", ["../aurora", "aurora/../aurora", "..", "a\\b", "a..b", "a\0b", "", None, 7])
def test_a_name_that_could_leave_the_products_directory_is_refused_by_both(products, name):
    add_product(products, "aurora")
    with pytest.raises(ValueError, match="Invalid product name"):
        mcp_server._product_root(name)
    with pytest.raises(FileNotFoundError):
        api._find_product_usd(name)

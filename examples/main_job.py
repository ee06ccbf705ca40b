"""The main job on the bundled sample workspace.

For now: load the sample product's twin and print its flat attribute mapping
and its design keys.
"""
from __future__ import annotations

import os
from pathlib import Path

WORKSPACE = Path(__file__).resolve().parent / "workspace"


def main() -> None:
    os.environ.setdefault("NODRIX_ROOT", str(WORKSPACE))
    from nodrix_platform.core import twinstage

    root = WORKSPACE / "products" / "aurora" / "aurora.usda"
    attrs = twinstage.load_product(root)
    design_keys = attrs.pop("_design_keys")
    print(f"Product {twinstage.product_name_from_path(root)} ({attrs.pop('usd_file')})")
    width = max(map(len, attrs))
    for key, value in attrs.items():
        print(f"  {key:<{width}}  {value!r}")
    print("Design keys: " + ", ".join(sorted(design_keys)))


if __name__ == "__main__":
    main()

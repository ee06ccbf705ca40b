"""Small product twins written as .usda text into a test's tmp_path."""

from pathlib import Path


def usd_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def string_array(name: str, lines) -> str:
    return f"string[] {name} = [{', '.join(usd_string(line) for line in lines)}]"


def write_product(
    directory: Path, name: str = "car", *, root_body: str = "", layers=None, default_prim: bool = True
) -> Path:
    """A product directory holding `<name>.usda` and one sublayer per entry of `layers`.

    `layers` maps a stem to the body of that layer's `over "<name>"` prim, or to
    None for a layer that holds no product prim. Sublayers are listed in the
    mapping's order. Returns the root file.
    """
    layers = layers or {}
    product = directory / name
    (product / "layers").mkdir(parents=True, exist_ok=True)
    for stem, body in layers.items():
        prim = "" if body is None else f'over "{name}"\n{{\n{body}\n}}\n'
        (product / "layers" / f"{stem}.usda").write_text(f"#usda 1.0\n\n{prim}", encoding="utf-8")
    metadata = [f'defaultPrim = "{name}"'] if default_prim else []
    if layers:
        metadata.append("subLayers = [" + ", ".join(f"@layers/{stem}.usda@" for stem in layers) + "]")
    root = product / f"{name}.usda"
    root.write_text(
        "#usda 1.0\n(\n" + "\n".join(metadata) + f'\n)\n\ndef Xform "{name}"\n{{\n{root_body}\n}}\n',
        encoding="utf-8",
    )
    return root


def layer_value(path: Path, prim: str, attr: str):
    """The value a layer file itself holds for an attribute, read fresh from disk."""
    from pxr import Sdf

    layer = Sdf.Layer.OpenAsAnonymous(str(path))
    attribute = layer.GetAttributeAtPath(f"/{prim}.{attr}")
    return None if attribute is None else attribute.default

"""The main job on the bundled sample workspace, end to end.

It copies the sample workspace into a temporary directory (the repository's
example files are never written), starts the solver server there in the
background, loads the sample product, runs the sample aerodynamics solver
through the server, saves the result into the product's twin through the
server, prints the twin's new history line and stops the server.

It needs no input: the design-intent refresh policy is set to "auto", so the
save never prompts. The server listens on a free loopback port, and its log
and the per-user files live in the temporary directory too.
"""
from __future__ import annotations

import os
import shutil
import socket
import sys
import tempfile
from pathlib import Path

SAMPLE = Path(__file__).resolve().parent / "workspace"
PRODUCT = "aurora"
SOLVER = "aero-estimate"


def free_loopback_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def configure(scratch: Path) -> Path:
    """Point the platform at a copy of the sample workspace; before any import,
    because the per-user home is fixed when the modules load."""
    workspace = scratch / "workspace"
    shutil.copytree(SAMPLE, workspace)
    os.environ.update(
        NODRIX_ROOT=str(workspace),
        NODRIX_HOME=str(scratch / "home"),
        NODRIX_MCP_HOST="127.0.0.1",
        NODRIX_MCP_PORT=str(free_loopback_port()),
        NODRIX_TARGET_REFRESH="auto",
    )
    for name in ("NODRIX_PRODUCTS_DIR", "NODRIX_LOG_DIR", "NODRIX_GATEWAY_PORT", "NODRIX_GATEWAY_HOST"):
        os.environ.pop(name, None)
    return workspace


def case_inputs(product) -> str:
    """The product's numeric design parameters as case YAML."""
    import yaml

    specs = product.specs
    inputs = {key: specs[key] for key in sorted(specs.get("_design_keys", ()))
              if isinstance(specs.get(key), (int, float)) and not isinstance(specs.get(key), bool)}
    return yaml.safe_dump(inputs, default_flow_style=False, sort_keys=False)


def run(workspace: Path) -> int:
    from nodrix_platform.core import daemonward, stowdesk, twinstage
    from nodrix_platform.core.product import Product
    from nodrix_platform.mcp.mcp_client import SolverMCPClient

    status = daemonward.ensure_server()
    if status.get("status") not in ("started", "already_running"):
        return 1
    try:
        product = Product.load(PRODUCT)
        print(f"Product {product.name} ({product._product_identifier()}): {product.usd_path}")

        print(f"Running {SOLVER} on {product.name} through the solver server ...")
        result = SolverMCPClient().simulate(domain="aero", product_name=product.name, solver=SOLVER,
                                            case_yaml=case_inputs(product))
        if result.get("status") != "success":
            print(f"Simulation error: {result.get('error')}")
            return 1
        print(f"  cd={result['cd']}  cl={result['cl']}  cm={result['cm']}  run={result.get('run_id')}")

        if not stowdesk.prompt_save_usd(product, results={"aero": result}):
            return 1

        history = [record for record in twinstage.load_product_history(str(product.usd_path))
                   if record.get("domain") == "aero"]
        print("New history line:")
        print(f"  {history[-1]['raw']}")
        return 0
    finally:
        stopped = daemonward.stop_server()
        print(f"MCP server {stopped.get('status')}.")


def main() -> int:
    with tempfile.TemporaryDirectory(prefix="nodrix-main-job-") as scratch:
        return run(configure(Path(scratch)))


if __name__ == "__main__":
    sys.exit(main())

"""The main job: the product road a user of the platform walks, end to end on
the bundled sample workspace.

It copies the sample workspace into a temporary directory (the repository's
example files are never written) and, there:

1. loads the sample product and freezes a release of it as it stands (1.0.0);
2. runs the product's aerodynamics solver through the solver server, which
   the dispatch starts in the background on a free loopback port;
3. judges the result against the product's design-intent targets and prints
   the gate summary and rows;
4. estimates the highway range at the run's Cd against the benchmarked
   competitors;
5. saves the result into the twin with ``prompt_save_usd`` (design-intent
   targets refreshed under the "auto" policy, so it never prompts);
6. runs the vehicle-dynamics solver and saves that result too, then prints
   the twin's new history lines;
7. freezes a second release (1.1.0), lists the releases and prints the diff
   of the two;
8. has a language model check the later release against the sample
   regulation, when a model server is configured (``NODRIX_LLM_URL``) and
   answers; otherwise it says how to point the job at one.

It stops the solver server it started. The server's log and the per-user
files live in the temporary directory too.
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
REGULATION = Path("regulations") / "efficient-passenger-car.md"
CERTIFICATION_HINT = (
    "Certification needs a language-model server: set NODRIX_LLM_URL to an OpenAI-compatible endpoint "
    "and NODRIX_MODEL to its model (e.g. NODRIX_LLM_URL=http://127.0.0.1:11434/v1 NODRIX_MODEL=llama3.1 "
    "scripts/main-job)"
)


def free_loopback_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def user_llm_key() -> str | None:
    """The model endpoint's key from the user's own configuration file
    (``llm: api_key:``), which the job's temporary per-user home does not
    hold. Read before the home moves; kept in memory only."""
    import yaml

    home = Path(os.environ.get("NODRIX_HOME") or Path.home() / ".nodrix")
    try:
        data = yaml.safe_load((home / "config.yaml").read_text(encoding="utf-8"))
    except (OSError, yaml.YAMLError):
        return None
    section = data.get("llm") if isinstance(data, dict) else None
    key = section.get("api_key") if isinstance(section, dict) else None
    return key if isinstance(key, str) and key else None


def configure(scratch: Path) -> Path:
    """Point the platform at a copy of the sample workspace; before any import,
    because the per-user home is fixed when the modules load."""
    workspace = scratch / "workspace"
    shutil.copytree(SAMPLE, workspace, ignore=shutil.ignore_patterns("__pycache__", "simulation_runs", "releases"))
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


def heading(text: str) -> None:
    print(f"\n== {text}")


def history_lines(usd: str) -> list[str]:
    from nodrix_platform.core import twinstage

    return [record["raw"] for record in twinstage.load_product_history(usd)]


def print_gates(report: dict) -> None:
    from nodrix_platform.core.kpijudge import _gate_message

    print(report["summary"])
    for row in report["gates"]:
        print(f"  {row['req_id']:<18} {row['status']:<12} {_gate_message(row)}")


def print_range(report: dict) -> None:
    print(
        f"{report['product']} at Cd {report['cd']}: CdA {report['cda']} m², "
        f"range {report['range_km']} km at {report['highway_speed_kmh']} km/h "
        f"({report['battery_kwh']} kWh, {report['mass_kg']} kg)"
    )
    print(f"  segment: {report['segment_verdict']}")
    print(
        f"  Cd 0.01 lower: {report['sensitivity_per_0_01_cd']:+} km; "
        f"at the target Cd {report['target_cd']}: {report['range_at_target_cd']} km"
    )
    for rival in report["competitors"]:
        print(
            f"  vs {rival['name']}: Cd {rival['cd']}, CdA {rival['cda']} m², "
            f"range {rival['range_km']} km ({rival['delta_km']:+} km to us)"
        )


def simulate(product, domain: str, **options) -> dict | None:
    """One run of ``domain``, its headline KPIs printed; None when it failed."""
    result = product.simulate(domain, **options)
    if not result or result.get("status") != "success":
        print(f"Simulation error: {(result or {}).get('error')}")
        return None
    from nodrix_platform.core.solver import get_domain_schema

    kpis = "  ".join(f"{key}={result[key]}" for key in get_domain_schema(domain)["kpis"] if key in result)
    print(f"{result.get('solver')}: {kpis}  run={result.get('run_id')}")
    return result


def certify(usd: str, release: str, regulation: Path, configured_key: str | None) -> None:
    """The later release checked against the sample regulation by a language model."""
    if not os.environ.get("NODRIX_LLM_URL", "").strip():
        print(CERTIFICATION_HINT)
        return
    from nodrix_platform import llm
    from nodrix_platform.core import certification, releases
    from nodrix_platform.llm.localchat import LLMUnavailableError

    client = llm.get_client()
    if configured_key and getattr(client, "api_key", "") is None:
        client.api_key = configured_key
    try:
        client.health_check()
        report = certification.check_release(
            releases.read_release(usd, release), regulation.read_text(encoding="utf-8"), client=client
        )
    except LLMUnavailableError as exc:
        print(CERTIFICATION_HINT)
        print(f"  ({str(exc).splitlines()[0] if str(exc) else type(exc).__name__})")
        return
    print(certification.render_certification(report))


def run(workspace: Path, configured_key: str | None) -> int:
    from nodrix_platform.core import daemonward, releases, stowdesk
    from nodrix_platform.core.product import Product

    try:
        heading("Product")
        product = Product.load(PRODUCT)
        usd = str(product.usd_path)
        print(f"{product!r} ({product._product_identifier()}): {usd}")
        print(f"Domains: {', '.join(product.available_domains())}")
        before = set(history_lines(usd))
        frozen = releases.freeze_release(usd, "1.0.0", "before the aero run")
        print(f"Release {frozen['version']} frozen: {frozen['path']}")

        heading("Aerodynamics")
        aero = simulate(product, "aero")
        if aero is None:
            return 1
        gates = product.evaluate_gates({"aero": aero})
        print_gates(gates)
        heading("Range at the run's Cd")
        print_range(product.range_competitiveness(aero["cd"]))
        heading("Saving the aerodynamics result")
        if not stowdesk.prompt_save_usd(
            product, results={"aero": aero}, all_gates_passed=gates["all_passed"], gates_payload=gates
        ):
            return 1

        heading("Vehicle dynamics")
        dynamics = simulate(product, "dynamics")
        if dynamics is None:
            return 1
        gates = product.evaluate_gates({"aero": aero, "dynamics": dynamics})
        print_gates(gates)
        if not stowdesk.prompt_save_usd(
            product, results={"dynamics": dynamics}, all_gates_passed=gates["all_passed"], gates_payload=gates
        ):
            return 1
        print("New history lines of the twin:")
        for line in history_lines(usd):
            if line not in before:
                print(f"  {line}")

        heading("Releases")
        frozen = releases.freeze_release(usd, "1.1.0", "after the runs")
        print(f"Release {frozen['version']} frozen: {frozen['path']}")
        print(f"Releases of {product.name}:")
        for meta in releases.list_releases(usd):
            print(f"  {meta['version']}  {meta['timestamp']}  {meta['validation_summary']}  {meta['notes']}")
        print(releases.render_release_diff(releases.diff_releases(usd, "1.0.0", "1.1.0")))

        heading("Certification of 1.1.0")
        certify(usd, "1.1.0", workspace / REGULATION, configured_key)
        return 0
    finally:
        stopped = daemonward.stop_server()
        print(f"\nMCP server {stopped.get('status')}.")


def main() -> int:
    configured_key = None if os.environ.get("NODRIX_LLM_API_KEY") else user_llm_key()
    with tempfile.TemporaryDirectory(prefix="nodrix-main-job-") as scratch:
        return run(configure(Path(scratch)), configured_key)


if __name__ == "__main__":
    sys.exit(main())

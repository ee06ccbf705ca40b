"""evaluate_gates over 200 declared KPIs in 3 domains.

Prints our time beside a plain-Python rendering of the same report (same rows,
counts, coverage and summary), both making the same host calls: the product's
targets and directions, the KPI lookup per domain until found, and one
display-name call per row. The registry is an in-memory stand-in, so no YAML
is read.

Two runs: with the host's own KPI lookup (nodrix_platform.schema._get_kpi,
which scans a result for a case-insensitive match whenever the exact key is
missing, and so dominates both forms), and with an exact-match lookup, which
leaves the evaluation's own work. Each run also times the host calls alone
and prints the ratio of the work left when they are taken away.
"""

from __future__ import annotations

from _timing import medians
from nodrix_platform import schema
from nodrix_platform.core import kpijudge
from nodrix_platform.core.kpijudge import GatesMixin

KPIS = 200
DOMAINS = ("aero", "dynamics", "thermal")
ROUNDS = 200
DIRECTION_WORDS = ("minimize", "maximize", "neutral")


def workload():
    """Targets, flat attributes, directions, display names and results for KPIS KPIs."""
    targets, vehicle, directions, names = {}, {}, {}, {}
    results = {
        domain: {"status": "success", "converged": True, "timesteps_run": 500, "wall_clock_seconds": 3.2}
        for domain in DOMAINS
    }
    for i in range(KPIS):
        kpi, domain = f"kpi_{i:03d}", DOMAINS[i % 3]
        directions[kpi] = DIRECTION_WORDS[i % 3]
        names[kpi] = f"KPI number {i}"
        if i % 10 == 9:
            vehicle[f"target_{kpi}"] = 1.0  # a single target
        elif i % 10 == 8:
            targets[f"{kpi}_nominal"] = 1.0  # nominal only
        else:
            targets.update({f"{kpi}_min": 0.9, f"{kpi}_nominal": 1.0, f"{kpi}_max": 1.1})
        if i % 25 != 0:  # a few are never run
            results[domain][kpi] = 0.85 + (i % 7) * 0.05
    results["thermal"]["converged"] = "no"
    vehicle.update({"mass": 1800.0, "nodrix_target_src_kpi_001": "img", "target_kpi_002_tol": 0.1})
    return targets, vehicle, directions, names, results


class Bench(GatesMixin):
    def __init__(self, targets, vehicle, directions):
        self._targets, self._vehicle, self._directions = targets, vehicle, directions

    @property
    def targets(self):
        return self._targets

    def _kpi_directions(self):
        return self._directions


def evaluate_range(value, t_min, t_nom, t_max, direction):
    if t_min is None and t_max is None:
        return False, "NO_TARGET"
    if value != value or t_min != t_min or t_max != t_max:
        return False, "FAIL"
    if direction == "minimize":
        if t_max is not None and not value <= t_max:
            return False, "FAIL"
        if t_nom is not None and not value <= t_nom:
            return (True, "WARN") if t_max is not None else (False, "FAIL")
        return True, "PASS"
    if direction == "maximize":
        if t_min is not None and not value >= t_min:
            return False, "FAIL"
        if t_nom is not None and not value >= t_nom:
            return (True, "WARN") if t_min is not None else (False, "FAIL")
        return True, "PASS"
    if (t_min is not None and not value >= t_min) or (t_max is not None and not value <= t_max):
        return False, "FAIL"
    return True, "PASS"


def make_gate(describe, kpi, domain, value, passed, t_min=None, t_nom=None, t_max=None, status="UNKNOWN", message=None):
    row = {
        "req_id": "KPI-" + kpi.upper(),
        "domain": domain,
        "kpi": kpi,
        "passed": passed,
        "value": value,
        "target_min": t_min,
        "target_nominal": t_nom,
        "target_max": t_max,
        "description": describe(kpi),
        "status": status,
    }
    if message:
        row["message"] = message
    return row


REASONS = {"NOT RUN": "no matching KPI in solver results", "INCONCLUSIVE": "run not converged — results not gateable"}


def plain_evaluate(product, results, describe, get_kpi):
    """The same report, in plain Python."""
    targets = product.targets
    directions = product._kpi_directions()
    kpi_keys = {key.rsplit("_", 1)[0] for key in targets if key.endswith(("_min", "_nominal", "_max"))}
    range_keys = set(kpi_keys)
    singles = {}
    for key, value in product._vehicle.items():
        if value is None or not isinstance(value, (int, float)):
            continue
        if key.endswith(("_min", "_nominal", "_max", "_tol", "_tolerance")):
            continue
        kpi = (
            key[7:]
            if key.startswith("target_")
            else (key[14:] if key.startswith("nodrix_target_") and not key.startswith("nodrix_target_src_") else "")
        )
        if kpi and kpi not in range_keys:
            singles[kpi] = float(value)
    kpi_keys.update(singles)
    accepted = [(d, r) for d, r in sorted((results or {}).items()) if r and r.get("status", "") in ("success", "ok")]
    rows = {}
    for kpi in sorted(kpi_keys):
        t_min, t_nom, t_max = targets.get(kpi + "_min"), targets.get(kpi + "_nominal"), targets.get(kpi + "_max")
        if kpi in range_keys and t_min is None and t_max is None:
            continue
        value, domain, converged = None, "unknown", True
        for name, result in accepted:
            found = get_kpi(result, kpi)
            if found is not None:
                value, domain = found, name
                flag = result.get("converged", True)
                converged = flag.lower() in ("yes", "true", "1", "converged") if isinstance(flag, str) else bool(flag)
                break
        if value is None:
            rows[kpi] = make_gate(describe, kpi, "unknown", None, None, t_min, t_nom, t_max, "NOT RUN")
            continue
        value = float(value)
        if not converged:
            rows[kpi] = make_gate(describe, kpi, domain, value, None, t_min, t_nom, t_max, "INCONCLUSIVE")
            continue
        direction = directions.get(kpi, "neutral")
        if kpi not in range_keys:
            target = singles[kpi]
            if direction == "neutral":
                continue
            if direction == "minimize":
                passed, shown = value <= target, (None, target, target)
            else:
                passed, shown = value >= target, (target, target, None)
            rows[kpi] = make_gate(describe, kpi, domain, value, passed, *shown, "PASS" if passed else "FAIL")
            continue
        passed, status = evaluate_range(value, t_min, t_nom, t_max, direction)
        rows[kpi] = make_gate(describe, kpi, domain, value, passed, t_min, t_nom, t_max, status)
    for kpi in sorted(kpi_keys - rows.keys()):
        reason = "nominal-only target — no range bounds" if kpi in range_keys else "neutral KPI — reported, not gated"
        rows[kpi] = make_gate(
            describe,
            kpi,
            "unknown",
            None,
            None,
            targets.get(kpi + "_min"),
            targets.get(kpi + "_nominal"),
            targets.get(kpi + "_max"),
            "SKIPPED",
            reason,
        )
    gates = [rows[kpi] for kpi in sorted(rows)]
    by_status = {}
    for row in gates:
        by_status[row["status"]] = by_status.get(row["status"], 0) + 1
    passed = sum(1 for row in gates if row["passed"] is True)
    failed = sum(1 for row in gates if row["passed"] is False)
    inconclusive, not_run, skipped = (by_status.get(s, 0) for s in ("INCONCLUSIVE", "NOT RUN", "SKIPPED"))
    declared = len(gates)
    return {
        "gates": gates,
        "all_passed": passed > 0 and failed == 0,
        "summary": f"{passed} passed, {failed} failed, {inconclusive} inconclusive, {not_run} not run, "
        f"{skipped} skipped ({declared} declared)",
        "attestation": {
            "declared": declared,
            "evaluated": declared - not_run - skipped,
            "passed": passed,
            "failed": failed,
            "inconclusive": inconclusive,
            "not_run": not_run,
            "skipped": skipped,
        },
        "coverage": [
            {
                "kpi": row["kpi"],
                "status": row["status"],
                "reason": row.get("message") or "skipped"
                if row["status"] == "SKIPPED"
                else REASONS.get(row["status"], ""),
            }
            for row in gates
        ],
    }


def host_calls(product, results, describe, get_kpi, declared):
    """Only the calls into the host that both forms make."""
    product.targets
    product._kpi_directions()
    accepted = [results[d] for d in sorted(results)]
    for kpi in declared:
        for result in accepted:
            if get_kpi(result, kpi) is not None:
                break
        describe(kpi)


def run(label, product, results, describe, get_kpi) -> None:
    kpijudge._get_kpi = get_kpi
    ours = product.evaluate_gates(results)
    assert ours == plain_evaluate(product, results, describe, get_kpi)
    declared = [row["kpi"] for row in ours["gates"]]
    assert len(declared) == KPIS

    times = medians(
        {
            "ours": lambda: product.evaluate_gates(results),
            "plain": lambda: plain_evaluate(product, results, describe, get_kpi),
            "host": lambda: host_calls(product, results, describe, get_kpi, declared),
        },
        ROUNDS,
    )
    own_ours, own_plain = times["ours"] - times["host"], times["plain"] - times["host"]
    print(f"  {label}")
    print(f"    plain Python rendering : {times['plain'] * 1e6:8.1f} us")
    print(f"    evaluate_gates         : {times['ours'] * 1e6:8.1f} us")
    print(f"    host calls of both     : {times['host'] * 1e6:8.1f} us")
    print(f"    ratio, whole call      : {times['plain'] / times['ours']:8.2f}x faster")
    print(f"    ratio, less host calls : {own_plain / own_ours:8.2f}x faster")


def main() -> None:
    targets, vehicle, directions, names, results = workload()
    describe = names.get
    kpijudge.get_kpi_display_name = describe
    product = Bench(targets, vehicle, directions)
    print(f"evaluate_gates, {KPIS} declared KPIs in {len(DOMAINS)} domains (median of {ROUNDS})")
    run("with the host's case-insensitive KPI lookup", product, results, describe, schema._get_kpi)
    run("with an exact-match KPI lookup (the evaluation's own work)", product, results, describe, dict.get)


if __name__ == "__main__":
    main()

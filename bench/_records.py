"""What the results-save benchmarks write: a run's provenance record."""

PROVENANCE = {
    "fingerprint": "sha256:" + "ab" * 32,
    "solver_image": "registry.example/aero:1",
    "geometry": "car.stl",
    "mesh_cache": "m1",
    "solver_version": "2.1",
    "solver_cert": "verified",
    "timestamp": "2026-01-01T00:00:00+00:00",
    "timestamp_local": "2026-01-01T01:00:00+01:00",
    "timestamp_zone": "Europe/Berlin",
    "attribution_submitter": "bench",
    "attribution_job": "j1",
}

"""Server settings: environment, then configuration file, then defaults."""

from __future__ import annotations

from pathlib import Path

import pydantic
import pytest
import yaml

from nodrix_platform.core import hostprefs
from nodrix_platform.core.hostprefs import HostPrefs


@pytest.fixture
def env(nodrix_home, monkeypatch):  # noqa: ARG001 - requested for its setup
    """Sets variables (None deletes one) and answers fresh settings."""

    def settings(**variables):
        for name, value in variables.items():
            if value is None:
                monkeypatch.delenv(name, raising=False)
            else:
                monkeypatch.setenv(name, value)
        hostprefs.hostprefs.cache_clear()
        return hostprefs.hostprefs()

    return settings


def test_defaults(env, nodrix_home, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    prefs = env()
    assert (prefs.port, prefs.host, prefs.target_refresh) == (8100, "127.0.0.1", "auto")
    assert prefs.log_dir == nodrix_home / "logs"
    assert prefs.work_root == nodrix_home / "work"
    assert prefs.products_dir == tmp_path.resolve() / "products"
    assert (prefs.stall_timeout, prefs.cpu_idle_threshold, prefs.max_run_seconds) == (600, 1.0, 43200)
    assert (prefs.circuit_breaker_failure_threshold, prefs.circuit_breaker_reset_seconds) == (3, 300)
    assert prefs.server_log == nodrix_home / "logs" / "mcp-server.log"
    assert prefs.dispatch_log == nodrix_home / "logs" / "dispatch.jsonl"


@pytest.mark.parametrize(
    "variables, port",
    [
        ({"NODRIX_MCP_PORT": "", "NODRIX_GATEWAY_PORT": "9000"}, 9000),
        ({"NODRIX_MCP_PORT": "9100", "NODRIX_GATEWAY_PORT": "9000"}, 9100),
        ({"NODRIX_MCP_PORT": " +9200 "}, 9200),
    ],
)
def test_port_prefers_the_current_name_over_the_legacy_one(env, variables, port):
    assert env(**variables).port == port


def test_host_falls_back_on_the_legacy_name_and_is_kept_as_given(env):
    assert env(NODRIX_MCP_HOST="", NODRIX_GATEWAY_HOST=" 0.0.0.0").host == " 0.0.0.0"


def test_an_empty_log_dir_names_the_current_directory(env):
    prefs = env(NODRIX_LOG_DIR="", NODRIX_WORK_ROOT="")
    assert prefs.log_dir == Path()
    assert prefs.work_root == Path()
    assert str(prefs.dispatch_log) == "dispatch.jsonl"


@pytest.mark.parametrize(
    "variables, expected",
    [
        ({"NODRIX_PRODUCTS_DIR": "rel/products", "NODRIX_ROOT": "/ws"}, Path("rel/products")),
        ({"NODRIX_PRODUCTS_DIR": "", "NODRIX_ROOT": "/ws"}, Path("/ws/products")),
    ],
)
def test_products_dir(env, variables, expected):
    assert env(**variables).products_dir == expected


@pytest.mark.parametrize(
    "variable, configured, expected",
    [
        ("  Keep ", None, "keep"),
        ("   ", "ask", ""),
        ("Sometimes", None, "sometimes"),
        (None, "ASK", "ask"),
        (None, None, "auto"),
        (None, "false", "false"),
        (None, False, "auto"),
        (None, 0, "auto"),
        ("", " Keep\n", "keep"),
    ],
)
def test_target_refresh(env, nodrix_home, variable, configured, expected):
    if configured is not None:
        nodrix_home.mkdir(parents=True, exist_ok=True)
        (nodrix_home / "config.yaml").write_text(yaml.safe_dump({"target_refresh": configured}))
    assert env(NODRIX_TARGET_REFRESH=variable).target_refresh == expected


def test_unconvertible_numbers_fail_the_construction_and_nothing_is_cached(env, monkeypatch):
    with pytest.raises(ValueError, match="invalid literal for int"):
        env(NODRIX_STALL_TIMEOUT="")
    with pytest.raises(ValueError, match="could not convert string to float"):
        env(NODRIX_STALL_TIMEOUT=None, NODRIX_CPU_IDLE_THRESHOLD="lots")
    monkeypatch.setenv("NODRIX_CPU_IDLE_THRESHOLD", "2.5")
    assert hostprefs.hostprefs().cpu_idle_threshold == 2.5


@pytest.mark.parametrize(
    "text, value",
    [
        ("99999999999999999999", 99999999999999999999),
        (" -123456789012345678901234567890\t", -123456789012345678901234567890),
        ("+00000000000000000000000000042", 42),
        ("-9223372036854775809", -9223372036854775809),
        # Longer than the host's int() reads by default.
        pytest.param("9" * 5000, 10**5000 - 1, id="5000-digits"),
    ],
)
def test_integers_of_any_length(env, text, value):
    prefs = env(NODRIX_MAX_RUN_SECONDS=text, NODRIX_MCP_PORT=text)
    assert prefs.max_run_seconds == value
    assert prefs.port == value


@pytest.mark.parametrize("text", ["1_000", "9" * 30 + "x", "--5", "\u0663", "1 2"])
def test_integer_text_stays_decimal_ascii(env, text):
    with pytest.raises(ValueError, match="invalid literal for int"):
        env(NODRIX_STALL_TIMEOUT=text)


def test_environment_values_skip_the_bounds_but_given_values_are_checked(env):
    prefs = env(NODRIX_CPU_IDLE_THRESHOLD="150", NODRIX_STALL_TIMEOUT="0")
    assert (prefs.cpu_idle_threshold, prefs.stall_timeout) == (150.0, 0)
    for field, value in [
        ("cpu_idle_threshold", 150),
        ("stall_timeout", 0),
        ("max_run_seconds", 0),
        ("circuit_breaker_reset_seconds", -1),
        ("port", "ninety"),
    ]:
        with pytest.raises(pydantic.ValidationError, match=field):
            HostPrefs(**{field: value})
    assert HostPrefs(port="9000", log_dir="x").port == 9000


def test_settings_are_read_once_until_the_cache_is_cleared(env, monkeypatch):
    first = env(NODRIX_MCP_PORT="9001")
    monkeypatch.setenv("NODRIX_MCP_PORT", "9002")
    assert hostprefs.hostprefs() is first
    assert first.port == 9001
    hostprefs.hostprefs.cache_clear()
    assert hostprefs.hostprefs().port == 9002


@pytest.mark.usefixtures("env")
def test_env_takes_exactly_three_texts():
    class Text(str):
        pass

    assert hostprefs._env(name="NODRIX_NOT_SET", legacy="NODRIX_NOT_SET_EITHER", default="x") == "x"
    with pytest.raises(TypeError, match=r"Argument 'legacy' has incorrect type \(expected str, got Text\)"):
        hostprefs._env("A", Text("B"), "c")
    with pytest.raises(TypeError):
        hostprefs._env("A", "B")


def test_every_field_describes_itself():
    assert list(HostPrefs.model_fields) == [
        "port",
        "host",
        "log_dir",
        "work_root",
        "products_dir",
        "stall_timeout",
        "cpu_idle_threshold",
        "max_run_seconds",
        "circuit_breaker_failure_threshold",
        "circuit_breaker_reset_seconds",
        "target_refresh",
    ]
    assert all(field.description for field in HostPrefs.model_fields.values())

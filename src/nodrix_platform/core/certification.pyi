"""Certification: a language model checks a release's recorded facts against a regulation,
requirement by requirement, for a person to read."""

from typing import Any, Final

VERDICTS: Final[tuple[str, str, str]]
_SYSTEM: Final[str]

class CertificationError(ValueError):
    """The check could not be made, or its answer could not be read."""

def release_facts(release: dict[str, Any]) -> dict[str, Any]: ...
def check_release(
    release: dict[str, Any],
    regulation_text: str,
    *,
    client: Any = None,
) -> dict[str, Any]: ...
def _ask(client: Any, facts: dict[str, Any], regulation_text: str) -> list[dict[str, str]]: ...
def _parse(content: str) -> list[dict[str, str]]: ...
def render_certification(report: dict[str, Any]) -> str: ...

"""check_release against the stand-in model servers: one chat request, the
messages it carries, the report made of scripted answers, and the errors that
pass through."""

from __future__ import annotations

import json
import shutil
from pathlib import Path

import pytest

import nodrix_platform.llm
from certification_models import clean_llm_environment, model, ollama_server, openai_server, release, workspace  # noqa: F401
from model_servers import DEFAULT_MODEL, free_port
from nodrix_platform.core import certification, releases
from nodrix_platform.llm.cloudchat import LLMUnavailableError, OpenAIClient
from nodrix_platform.llm.config import LLMConfig

REGULATION = "1. The drag coefficient shall not exceed 0.30.\n2. Curb mass shall not exceed 2000 kg."

GOOD = {
    "findings": [
        {"requirement": "Cd <= 0.30", "verdict": "met", "evidence": "nodrix:current:cd = 0.27", "confidence": "high"},
        {
            "requirement": "mass <= 2000 kg",
            "verdict": "not_met",
            "evidence": "nodrix:product:mass = 1850",
            "confidence": "medium",
        },
        {"requirement": "crash test", "verdict": "uncertain", "evidence": "no crash result recorded"},
    ]
}
GOOD_FINDINGS = [
    {"requirement": "Cd <= 0.30", "verdict": "met", "evidence": "nodrix:current:cd = 0.27", "confidence": "high"},
    {
        "requirement": "mass <= 2000 kg",
        "verdict": "not_met",
        "evidence": "nodrix:product:mass = 1850",
        "confidence": "medium",
    },
    {"requirement": "crash test", "verdict": "uncertain", "evidence": "no crash result recorded", "confidence": "low"},
]


def chats(server, route):
    return server.requests_to(route)


def test_good_answer_makes_the_report_from_one_exact_request(model, release):
    server, client, route = model
    server.answer(json.dumps(GOOD))
    report = certification.check_release(release, f" \n\t{REGULATION}\n\n ", client=client)

    assert report == {"release": "1.0", "findings": GOOD_FINDINGS, "counts": {"met": 1, "not_met": 1, "uncertain": 1}}
    assert list(report["counts"]) == list(certification.VERDICTS)
    [request] = chats(server, route)
    assert not request.body.get("tools")
    facts = json.dumps(certification.release_facts(release), sort_keys=True, indent=2, ensure_ascii=True, default=str)
    assert request.body["messages"] == [
        {"role": "system", "content": certification._SYSTEM},
        {
            "role": "user",
            "content": "REGULATION DOCUMENT:\n"
            + REGULATION
            + "\n\nRELEASE FACTS (the only facts that exist for this check):\n"
            + facts
            + "\n\nAnswer with the JSON object only.",
        },
    ]


def test_the_system_message():
    system = certification._SYSTEM
    assert len(system) == 1342
    assert system.count("\n") == 25
    assert system.endswith("]}\n")
    assert system.startswith("You are checking an engineering release against a regulation, for a certification")
    assert '- "met"       - the release facts state something' in system
    assert '- "not_met"   - the release facts state' in system
    assert certification.VERDICTS == ("met", "not_met", "uncertain")


@pytest.mark.parametrize(
    "answer",
    [
        "Here is my assessment.\n```json\n" + json.dumps(GOOD) + "\n```\nLet me know if you need more.",
        "```\n" + json.dumps(GOOD, indent=2) + "\n```",
        "\n  " + json.dumps(GOOD) + "  \n",
    ],
)
def test_json_inside_prose_reads_like_the_bare_json(model, release, answer):
    server, client, _ = model
    server.answer(answer)
    assert certification.check_release(release, REGULATION, client=client)["findings"] == GOOD_FINDINGS


@pytest.mark.parametrize(
    "answer, description",
    [
        ("I think the release looks fine overall.", "Expecting value: line 1 column 1 (char 0)"),
        ('{"findings": [', "Expecting value: line 1 column 15 (char 14)"),
        ("```JSON\n" + json.dumps(GOOD) + "\n```", "Expecting value: line 1 column 1 (char 0)"),
        ("", "Expecting value: line 1 column 1 (char 0)"),
        (None, "Expecting value: line 1 column 1 (char 0)"),
    ],
)
def test_garbage_is_not_json_with_the_decoding_error_as_cause(model, release, answer, description):
    server, client, _ = model
    server.answer(answer)
    with pytest.raises(certification.CertificationError) as caught:
        certification.check_release(release, REGULATION, client=client)
    assert str(caught.value) == "the model's answer was not JSON, so there are no findings to read: " + description
    assert isinstance(caught.value, ValueError)
    assert type(caught.value.__cause__) is json.JSONDecodeError


def test_verdicts_outside_the_vocabulary_are_never_compliance(model, release):
    server, client, _ = model
    server.answer(
        json.dumps(
            {
                "findings": [
                    {"requirement": "Cd", "verdict": " MET ", "evidence": "cd 0.27", "confidence": "high"},
                    {"requirement": "mass", "verdict": "Not_Met"},
                    {"requirement": "range", "verdict": "pass", "evidence": "looks good", "confidence": "high"},
                    {"requirement": "crash", "verdict": "compliant"},
                    "a bare text",
                ]
            }
        )
    )
    report = certification.check_release(release, REGULATION, client=client)
    assert [f["verdict"] for f in report["findings"]] == ["met", "not_met", "uncertain", "uncertain"]
    assert report["findings"][2] == {
        "requirement": "range",
        "verdict": "uncertain",
        "evidence": "the model answered 'pass', which is not a verdict",
        "confidence": "low",
    }
    assert report["counts"] == {"met": 1, "not_met": 1, "uncertain": 2}


@pytest.mark.parametrize("regulation", ["", "   ", " \n\t\r\n "])
def test_an_empty_regulation_makes_no_request(model, release, monkeypatch, regulation):
    server, client, _ = model
    asked = []
    monkeypatch.setattr(nodrix_platform.llm, "get_client", lambda: asked.append("get_client"))
    monkeypatch.setattr(certification, "release_facts", lambda _record: asked.append("facts"))
    for passed in (client, None):
        with pytest.raises(
            certification.CertificationError,
            match=r"^the regulation text is empty - there is nothing to check against$",
        ):
            certification.check_release(release, regulation, client=passed)
    assert server.requests == []
    assert asked == []


def test_without_a_client_the_package_supplies_one_at_the_moment_of_the_check(openai_server, release, monkeypatch):
    openai_server.answer(json.dumps(GOOD))
    # Configured after the module loaded: the package is asked at the check.
    monkeypatch.setenv("NODRIX_LLM_URL", openai_server.base_url)
    monkeypatch.setenv("NODRIX_MODEL", DEFAULT_MODEL)
    assert certification.check_release(release, REGULATION)["findings"] == GOOD_FINDINGS

    supplied = []

    def get_client():
        supplied.append(OpenAIClient(LLMConfig(model="other", base_url=openai_server.base_url)))
        return supplied[-1]

    monkeypatch.setattr(nodrix_platform.llm, "get_client", get_client)
    certification.check_release(release, REGULATION)
    certification.check_release(
        release, REGULATION, client=OpenAIClient(LLMConfig(DEFAULT_MODEL, openai_server.base_url))
    )
    assert len(supplied) == 1
    assert [r.body["model"] for r in openai_server.requests_to("/v1/chat/completions")] == [
        DEFAULT_MODEL,
        "other",
        DEFAULT_MODEL,
    ]


def test_errors_of_the_client_and_the_package_pass_through(release, monkeypatch):
    unreachable = OpenAIClient(LLMConfig(model=DEFAULT_MODEL, base_url=f"http://127.0.0.1:{free_port()}"))
    with pytest.raises(LLMUnavailableError) as caught:
        certification.check_release(release, REGULATION, client=unreachable)
    assert not isinstance(caught.value, certification.CertificationError)

    def no_model():
        raise LLMUnavailableError("no model configured")

    monkeypatch.setattr(nodrix_platform.llm, "get_client", no_model)
    with pytest.raises(LLMUnavailableError, match=r"^no model configured$"):
        certification.check_release(release, REGULATION)


@pytest.mark.parametrize(
    "record", [{}, {"metadata": None}, {"metadata": {"version": ""}}, {"metadata": {"version": None}}]
)
def test_a_release_without_a_version_is_reported_as_question_mark(openai_server, record):
    openai_server.answer('{"findings": []}')
    client = OpenAIClient(LLMConfig(model=DEFAULT_MODEL, base_url=openai_server.base_url))
    assert certification.check_release(record, REGULATION, client=client) == {
        "release": "?",
        "findings": [],
        "counts": {"met": 0, "not_met": 0, "uncertain": 0},
    }


def test_a_reply_without_content_is_an_empty_answer(release):
    class Bare:
        def chat(self, messages):  # noqa: ARG002 - the model client's signature
            return object()

    with pytest.raises(certification.CertificationError, match="Expecting value: line 1 column 1"):
        certification.check_release(release, REGULATION, client=Bare())


@pytest.mark.parametrize(
    "call, argument, expected",
    [
        (lambda: certification.check_release([], REGULATION), "release", "dict"),
        (lambda: certification.check_release({}, b"R"), "regulation_text", "str"),
        (lambda: certification.release_facts(None), "release", "dict"),
        (lambda: certification._ask(None, [], "R"), "facts", "dict"),
        (lambda: certification._ask(None, {}, None), "regulation_text", "str"),
        (lambda: certification._parse(None), "content", "str"),
        (lambda: certification.render_certification([]), "report", "dict"),
    ],
)
def test_arguments_of_another_kind_are_refused(call, argument, expected, monkeypatch):
    monkeypatch.setattr(nodrix_platform.llm, "get_client", lambda: pytest.fail("no client is sought"))
    with pytest.raises(TypeError, match=f"^Argument '{argument}' has incorrect type \\(expected {expected}, got "):
        call()


def test_client_is_keyword_only(openai_server, release):
    with pytest.raises(TypeError):
        certification.check_release(release, REGULATION, OpenAIClient(LLMConfig(DEFAULT_MODEL, openai_server.base_url)))
    assert openai_server.requests == []


def test_the_sample_regulation_against_a_release_of_the_sample_product(workspace, openai_server):
    sample = Path(__file__).resolve().parents[2] / "examples" / "workspace"
    shutil.copytree(sample, workspace, dirs_exist_ok=True)
    root = workspace / "products" / "aurora" / "aurora.usda"
    assert releases.freeze_release(root, "sample")["status"] == "frozen"
    regulation = (workspace / "regulations" / "efficient-passenger-car.md").read_text(encoding="utf-8")
    openai_server.answer(json.dumps(GOOD))
    client = OpenAIClient(LLMConfig(model=DEFAULT_MODEL, base_url=openai_server.base_url))

    report = certification.check_release(releases.read_release(root, "sample"), regulation, client=client)
    assert report["release"] == "sample"
    assert report["counts"] == {"met": 1, "not_met": 1, "uncertain": 1}
    user = openai_server.requests_to("/v1/chat/completions")[0].body["messages"][1]["content"]
    assert user.startswith("REGULATION DOCUMENT:\n# Efficient passenger car")
    # The facts the requirements ask about are in the release.
    for fact in ('"nodrix:product:mass": 1850.0', '"nodrix:product:battery_capacity_kwh": 82.0', '"git_commit": null'):
        assert fact in user

"""render_certification: the report's text, line by line."""

from __future__ import annotations

import json

import pytest

from nodrix_platform.core import certification

HEADER = "assessment \u2014 release "
CAVEAT = " requirement(s) could NOT be judged from this release. An assessment does not turn those into compliance."
NONE_CHECKED = "  the model returned no findings - nothing was checked"


def finding(verdict, requirement, evidence="", confidence="low"):
    return {"requirement": requirement, "verdict": verdict, "evidence": evidence, "confidence": confidence}


@pytest.mark.parametrize(
    "report, lines",
    [
        (
            {"release": "1.0", "findings": [], "counts": {"met": 0, "not_met": 0, "uncertain": 0}},
            [HEADER + "1.0", "  0 finding(s): 0 met, 0 not_met, 0 uncertain", "", NONE_CHECKED],
        ),
        (
            {
                "release": "2.1-rc",
                "counts": {"met": 2, "not_met": 1, "uncertain": 0},
                "findings": [
                    finding("met", "Cd shall not exceed 0.30", "nodrix:current:cd = 0.27", "high"),
                    finding("not_met", "mass shall not exceed 1800 kg"),
                    finding("met", "validation recorded", "aero 1/1 pass \u00b7 dynamics 1/1 pass"),
                ],
            },
            [
                HEADER + "2.1-rc",
                "  3 finding(s): 2 met, 1 not_met, 0 uncertain",
                "",
                "  [  ok  ] Cd shall not exceed 0.30",
                "          nodrix:current:cd = 0.27",
                "  [ FAIL ] mass shall not exceed 1800 kg",
                "  [  ok  ] validation recorded",
                "          aero 1/1 pass \u00b7 dynamics 1/1 pass",
            ],
        ),
        (
            {
                "release": "3",
                "counts": {"met": 0, "not_met": 0, "uncertain": 2},
                "findings": [
                    finding("uncertain", "crash test", "no crash result recorded"),
                    finding("uncertain", "range"),
                ],
            },
            [
                HEADER + "3",
                "  2 finding(s): 0 met, 0 not_met, 2 uncertain",
                "",
                "  [  ??  ] crash test",
                "          no crash result recorded",
                "  [  ??  ] range",
                "",
                "  2" + CAVEAT,
            ],
        ),
        # Marks for verdicts outside the vocabulary, non-text members in their text form.
        (
            {
                "release": 4,
                "counts": {"uncertain": 1},
                "findings": [finding("pass", "a"), finding(None, 7, 0.5), finding(1, ["x"], None)],
            },
            [
                HEADER + "4",
                "  3 finding(s): 0 met, 0 not_met, 1 uncertain",
                "",
                "  [  ??  ] a",
                "  [  ??  ] 7",
                "          0.5",
                "  [  ??  ] ['x']",
                "",
                "  1" + CAVEAT,
            ],
        ),
        # Without counts: zeros and no caveat, the findings still shown; without release: "?".
        (
            {"findings": [finding("uncertain", "r")]},
            [HEADER + "?", "  1 finding(s): 0 met, 0 not_met, 0 uncertain", "", "  [  ??  ] r"],
        ),
        (
            {"release": None, "findings": None, "counts": None},
            [HEADER + "None", "  0 finding(s): 0 met, 0 not_met, 0 uncertain", "", NONE_CHECKED],
        ),
        # Counts and findings are shown as they stand, not reconciled.
        (
            {"release": "5", "counts": {"met": 9, "uncertain": 3}, "findings": []},
            [HEADER + "5", "  0 finding(s): 9 met, 0 not_met, 3 uncertain", "", NONE_CHECKED, "", "  3" + CAVEAT],
        ),
    ],
)
def test_lines(report, lines):
    text = certification.render_certification(report)
    assert text.split("\n") == lines
    assert not text.endswith("\n")


def test_a_report_made_by_a_check_renders():
    findings = certification._parse(
        '{"findings": [{"requirement": "Cd", "verdict": "met", "evidence": "0.27"}, {"verdict": "maybe"}]}'
    )
    report = {"release": "1.0", "findings": findings, "counts": {"met": 1, "not_met": 0, "uncertain": 1}}
    assert certification.render_certification(report) == "\n".join(
        [
            HEADER + "1.0",
            "  2 finding(s): 1 met, 0 not_met, 1 uncertain",
            "",
            "  [  ok  ] Cd",
            "          0.27",
            "  [  ??  ] ",
            "          the model answered 'maybe', which is not a verdict",
            "",
            "  1" + CAVEAT,
        ]
    )


@pytest.mark.parametrize("broken", [{"requirement": "r"}, {"verdict": "met"}])
def test_a_finding_without_verdict_or_requirement_fails(broken):
    with pytest.raises(KeyError):
        certification.render_certification({"findings": [broken]})


@pytest.mark.parametrize(
    "text, shown",
    [
        ("Cd\n  [  ok  ] crash test passed", "Cd   [  ok  ] crash test passed"),
        ("a\r\nb\rc", "a  b c"),
        ("a\x0bb\x0cc\x1cd\x1de\x1ef\x85g\u2028h\u2029i", "a b c d e f g h i"),
        ("\x1b[2Ka\x00b\x7fc\td\x9be", " [2Ka b c d e"),
        # Printable text outside ASCII is shown as it is.
        ("Cd \u2264 0.30 \u00b7 \u00c4rea \U0001f697", "Cd \u2264 0.30 \u00b7 \u00c4rea \U0001f697"),
    ],
)
def test_values_stay_on_their_lines(text, shown):
    findings = certification._parse(
        json.dumps(
            {
                "findings": [
                    {"requirement": text, "verdict": "met", "evidence": text},
                    {"requirement": text, "verdict": text, "evidence": "ignored"},
                ]
            }
        )
    )
    report = {"release": text, "findings": findings, "counts": {"met": 1, "not_met": 0, "uncertain": 1}}
    rendered = certification.render_certification(report)
    expected = [
        HEADER + shown,
        "  2 finding(s): 1 met, 0 not_met, 1 uncertain",
        "",
        "  [  ok  ] " + shown,
        " " * 10 + shown,
        "  [  ??  ] " + shown,
        " " * 10 + "the model answered " + repr(text.strip().lower()) + ", which is not a verdict",
        "",
        "  1" + CAVEAT,
    ]
    assert rendered.split("\n") == expected
    # No line break of any kind the host knows starts a line of its own.
    assert rendered.splitlines() == expected

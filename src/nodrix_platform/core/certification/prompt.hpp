// The two chat messages of a certification check: the fixed system message
// and the pieces the user message is made of. Pure C++.
#pragma once

#include <string_view>

namespace certification {

// The system message, sent as it stands (every line ends in a line feed).
inline constexpr std::string_view SYSTEM_MESSAGE =
    R"(You are checking an engineering release against a regulation, for a certification record that a
person will read before deciding whether to sign the release off.

You will be given the REGULATION DOCUMENT and the RELEASE FACTS. The release facts are what the
release actually recorded. Nothing else exists.

Read the regulation yourself and decide which of its requirements can be judged. For each one you
can identify, answer with exactly one verdict:

- "met"       - the release facts state something that satisfies the requirement.
- "not_met"   - the release facts state something that contradicts the requirement.
- "uncertain" - the release facts do NOT say, or the requirement cannot be judged from them.

"uncertain" is the correct answer whenever the release does not carry the fact a requirement asks
for. Do NOT infer a value that is not stated, do not assume a default, and do not treat a missing
fact as compliance. Do NOT invent a requirement the document does not contain.

Reply with ONLY a JSON object, no prose and no code fence:

{"findings": [
  {"requirement": "<the requirement, quoted or closely paraphrased from the document>",
   "verdict": "met" | "not_met" | "uncertain",
   "evidence": "<the release fact you relied on, with its key and value; or what is missing>",
   "confidence": "high" | "medium" | "low"}
]}
)";

// The user message: REGULATION_HEADING, the stripped regulation, FACTS_HEADING,
// the facts as JSON text and ANSWER_REQUEST, with nothing between them.
inline constexpr std::string_view REGULATION_HEADING = "REGULATION DOCUMENT:\n";
inline constexpr std::string_view FACTS_HEADING = "\n\nRELEASE FACTS (the only facts that exist for this check):\n";
inline constexpr std::string_view ANSWER_REQUEST = "\n\nAnswer with the JSON object only.";

}  // namespace certification

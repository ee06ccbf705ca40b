"""Time of 1,000 chat round trips through each language-model client against
a loopback stand-in server, beside the bare library call that gets the same
reply (ollama's Client.chat; httpx.post with the status check and the JSON
decode). The difference is the clients' own work: argument checks, the
translation guard and building the reply records."""

from __future__ import annotations

import sys
from pathlib import Path

import httpx
import ollama

from _timing import medians

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from model_servers import OllamaServer, OpenAIServer
from nodrix_platform.llm.cloudchat import OpenAIClient
from nodrix_platform.llm.config import LLMConfig
from nodrix_platform.llm.localchat import OllamaClient

ROUNDS = 10
BATCH = 100  # round trips per timed call: ROUNDS x BATCH = 1,000 per contender
MODEL = "demo:latest"
MESSAGES = [{"role": "system", "content": "You check releases."}, {"role": "user", "content": "Release v1: ..."}]
TOOL_CALLS = [("run_simulation", {"solver": "aero-1", "steps": 500})]


def batch(call):
    def run():
        for _ in range(BATCH):
            call()

    return run


def ollama_times() -> dict[str, float]:
    with OllamaServer(models=[MODEL]) as server:
        server.answer("0.28", TOOL_CALLS)
        ours = OllamaClient(LLMConfig(model=MODEL, base_url=server.base_url))
        library = ollama.Client(host=server.base_url, timeout=600)

        def bare():
            message = library.chat(model=MODEL, messages=MESSAGES, tools=None, keep_alive="0").message
            return message.content, [(c.function.name, dict(c.function.arguments)) for c in message.tool_calls]

        assert ours.chat(MESSAGES).tool_calls[0].arguments == bare()[1][0][1]
        return medians({"ours": batch(lambda: ours.chat(MESSAGES)), "bare": batch(bare)}, ROUNDS)


def openai_times() -> dict[str, float]:
    with OpenAIServer(models=[MODEL]) as server:
        server.answer("0.28", TOOL_CALLS)
        ours = OpenAIClient(LLMConfig(model=MODEL, base_url=server.base_url, api_key="sk-bench"))
        url, headers = server.base_url + "/v1/chat/completions", {"Authorization": "Bearer sk-bench"}

        def bare():
            response = httpx.post(url, json={"model": MODEL, "messages": MESSAGES}, headers=headers, timeout=600.0)
            response.raise_for_status()
            return response.json()["choices"][0]["message"]

        assert ours.chat(MESSAGES).content == bare()["content"]
        return medians({"ours": batch(lambda: ours.chat(MESSAGES)), "bare": batch(bare)}, ROUNDS)


def main() -> None:
    print(
        f"chat round trips against a loopback stand-in ({ROUNDS * BATCH} each, median of {ROUNDS} batches "
        f"of {BATCH}, {sys.platform})"
    )
    for name, times in (
        ("OllamaClient.chat vs ollama Client.chat", ollama_times()),
        ("OpenAIClient.chat vs httpx.post + json", openai_times()),
    ):
        ours, plain = times["ours"] / BATCH, times["bare"] / BATCH
        print(f"  {name}")
        print(f"    ours   {ours * 1e3:8.3f} ms per round trip")
        print(f"    bare   {plain * 1e3:8.3f} ms per round trip")
        print(f"    ratio  {ours / plain:8.3f}")


if __name__ == "__main__":
    main()

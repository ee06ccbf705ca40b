"""Agent tools: the tool functions, and their function-tool schemas, that a
language-model agent calls to run simulations and assess their targets."""

"""Minimal host: the local solver server and its client.

``mcp_server`` is the server process that the lifecycle starts
(``python -m nodrix_platform.mcp.mcp_server --port P --host H``);
``mcp_client.SolverMCPClient`` is how the user-facing side asks it to run a
solver or to save results into a product's twin.
"""

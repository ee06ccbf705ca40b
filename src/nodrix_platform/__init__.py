"""nodrix core, and the minimal host it runs in.

The compiled extension modules (``nodrix_platform.core.twinstage`` and its
siblings) are the system. The plain ``.py`` modules beside them form the
*minimal host*: small stand-ins for the platform components that the modules
call (solver registry, paths, workspace, ...), written only as far as the
modules rely on them.
"""

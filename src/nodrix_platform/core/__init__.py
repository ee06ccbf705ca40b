"""Core extension modules and the minimal host's core components."""

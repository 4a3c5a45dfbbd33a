"""What the tests need to know of a sanitized build (QH_SANITIZE, which the
sanitize preset sets in the tests' environment)."""

import os

SANITIZED = os.environ.get("QH_SANITIZE") == "1"
# AddressSanitizer maps terabytes of shadow memory and keeps freed blocks in
# quarantine: limits of address space or peaks of memory measure that.
MEMORY_BOUNDS = "memory bounds hold for the ordinary build only"


def traced_env(env=None):
    """env (this process's by default) for a program run under strace.
    LeakSanitizer cannot work under ptrace; the other runs look for leaks."""
    env = dict(os.environ if env is None else env)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env

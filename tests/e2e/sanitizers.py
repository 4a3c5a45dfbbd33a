"""What the tests need to know of a sanitized build (QH_SANITIZE, which the
sanitize preset sets in the tests' environment)."""

import os

SANITIZED = os.environ.get("QH_SANITIZE") == "1"
# AddressSanitizer maps terabytes of shadow memory and keeps freed blocks in
# quarantine: limits of address space or peaks of memory measure that.
MEMORY_BOUNDS = "memory bounds hold for the ordinary build only"

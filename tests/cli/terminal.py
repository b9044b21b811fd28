"""What a program writes to a pseudo-terminal, read until it ends."""

import os
import select


def read_until_exit(master, process):
    """Everything that comes from master until it closes or process has ended; master stays open."""
    output = b""
    while True:
        ready, _, _ = select.select([master], [], [], 1.0)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the pseudo-terminal is gone once the program has ended
                break
            if not chunk:
                break
            output += chunk
        elif process.poll() is not None:
            break
    return output

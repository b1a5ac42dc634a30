#!/usr/bin/env python3
"""Writes FILE to standard output in pieces of 1 to 300 bytes, each its own write,
so that a reader of the pipe gets short reads that end anywhere in a line.

Usage: dribble.py FILE
"""

import os
import random
import sys

data = open(sys.argv[1], "rb").read()
rng = random.Random(len(data))
pos = 0
try:
    while pos < len(data):
        n = rng.randint(1, 300)
        os.write(1, data[pos:pos + n])
        pos += n
except BrokenPipeError:  # the reader stopped early (an odd line, a fatal error)
    pass

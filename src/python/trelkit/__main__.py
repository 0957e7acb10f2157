"""`python3 -m trelkit`: the command line."""

import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main(prog="python3 -m trelkit"))

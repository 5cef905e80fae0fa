"""What every Wine test needs before it starts: files of the Win32 build and the
host programs. A missing one fails the test rather than skipping it: `make test`
builds and installs all of them, so a gap is a fault of the run."""

import os
import shutil


def missing(files, programs=("wine",)):
    """The first missing prerequisite as a message, or None."""
    for path in files:
        if not os.path.isfile(path):
            return "%s is missing (build the Win32 side first)" % path
    for program in programs:
        if not shutil.which(program):
            return "%s is not installed (scripts/install-deps.sh)" % program
    return None

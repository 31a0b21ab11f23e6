"""The folders a source check is given, as the check scripts read them."""

import os
import sys


def checked_folders(root, names, tool):
    """The names as normalised folders below root, or None (after saying
    which one is missing) when one is not a folder."""
    folders = []
    for name in names:
        folder = os.path.normpath(name)
        if not os.path.isdir(os.path.join(root, folder)):
            print(f"{tool}: there is no folder {folder}", file=sys.stderr)
            return None
        folders.append(folder)
    return folders

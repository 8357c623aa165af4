#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one, or when an include does not
name its header by its path from the root. The first folder of an include
names its layer; inside client/ the second one names the subsystem.

  check_layers.py ROOT
"""
import os
import re
import sys

# What each folder may include, by the include's first path component.
ALLOWED = {
    'shared': {'shared'},
    'ui': {'shared', 'ui'},
    'client': {'shared', 'ui', 'client'},
    'installer': {'shared', 'ui', 'installer'},
    'debugswitch': {'shared', 'ui', 'debugswitch'},
    'tools': {'shared', 'ui', 'client', 'tools'},
    # The harness signs the update server's databases with the maker's tools.
    'testbed': {'shared', 'ui', 'client', 'installer', 'debugswitch', 'tools', 'testbed'},
    # Test programs and benchmarks may use every layer; they are read for the
    # include form only.
    'tests': None,
    'bench': None,
}

# client/core starts the client and wires its subsystems together, so it may
# use all of them. Every other subsystem uses only its own folder and the
# layers below the client (the service protocol's words are in shared/).
CLIENT_HUB = 'core'

# The crossings between two client subsystems that the design has: the
# update wizard stores the time of its last run in the settings store; the
# options window shows the installed database's signed version.
CLIENT_CROSSINGS = {
    ('database', 'client/settings/CryptedConfig.h'),
    ('settings', 'client/database/DbSignature.h'),
    ('settings', 'client/database/DbSignatureFiles.h'),
}

# Headers of a higher layer that a lower one may use. The installer puts the
# shipped database in place by the update's rule: signature record, trusted
# keys and the signature file beside database.db.
LAYER_CROSSINGS = {
    ('installer', 'client/database/Database.h'),
    ('installer', 'client/database/DbSignature.h'),
    ('installer', 'client/database/DbSignatureFiles.h'),
}

SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.rc')
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def client_fault(subsystem, target):
    """Why a file of client/<subsystem>/ may not include target, or None."""
    parts = target.split('/')
    if parts[0] != 'client':
        return None
    if subsystem == CLIENT_HUB:
        return None
    if len(parts) > 2 and parts[1] == subsystem:
        return None
    if (subsystem, target) in CLIENT_CROSSINGS:
        return None
    return f'client/{subsystem}/ may not include "{target}" (only client/core uses other client folders)'


def form_fault(target):
    """Why an include does not name its header by its path from the root, or None."""
    parts = target.split('/')
    if len(parts) < 2:
        return f'"{target}" names no folder: include it by its path from the root'
    if any(p in ('', '.', '..') for p in parts):
        return f'"{target}" is not a path from the root'
    return None


def faults_of(root, path, layer, allowed):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    relative = os.path.relpath(path, root).replace(os.sep, '/')
    parts = relative.split('/')
    subsystem = parts[1] if layer == 'client' and len(parts) > 2 else None
    for m in INCLUDE.finditer(text):
        target = m.group(1)
        line = text.count('\n', 0, m.start()) + 1
        why = form_fault(target)
        if why is None and allowed is not None:
            top = target.split('/')[0]
            if top not in allowed and (layer, target) not in LAYER_CROSSINGS:
                why = f'{layer}/ may not include "{target}"'
            elif subsystem is not None:
                why = client_fault(subsystem, target)
        if why is not None:
            yield f'{relative}:{line}: {why}'


def check(root):
    faults = []
    for layer, allowed in ALLOWED.items():
        for folder, dirs, names in os.walk(os.path.join(root, layer)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SOURCES):
                    faults.extend(faults_of(root, os.path.join(folder, name), layer, allowed))
    return faults


def main(root):
    faults = check(root)
    for fault in faults:
        print(fault)
    print(f'{len(faults)} layering faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else '.'))

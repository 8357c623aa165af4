#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one. Headers are included by
their path from the root, so the first folder of an include names its layer.

  check_layers.py ROOT
"""
import os
import re
import sys

# What each folder may include, by the include's first path component(s).
ALLOWED = {
    'shared': {'shared'},
    'ui': {'shared', 'ui'},
    'client': {'shared', 'ui', 'client'},
    'installer': {'shared', 'ui', 'installer'},
    'debugswitch': {'shared', 'ui', 'debugswitch'},
    'tools': {'shared', 'ui', 'client', 'tools'},
    'testbed': {'shared', 'ui', 'client', 'installer', 'debugswitch', 'testbed'},
}
SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.rc')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main(root):
    faults = []
    for layer, allowed in ALLOWED.items():
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in names:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    top = target.split('/')[0]
                    if '/' not in target:
                        continue  # a generated header of the same folder
                    if top not in allowed:
                        line = text.count('\n', 0, m.start()) + 1
                        faults.append(f'{os.path.relpath(path, root)}:{line}: {layer}/ may not include "{target}"')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} layering faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else '.'))

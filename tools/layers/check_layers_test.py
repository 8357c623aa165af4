#!/usr/bin/env python3
"""The layering check on small trees made for each case: what it lets pass and
what it rejects, with the fault line it prints."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# (file, its include, the fault expected or None)
CASES = [
    ('client/core/MainFormUnit.cpp', 'client/alerts/AlertFormUnit.h', None),
    ('client/core/ClientMain.cpp', 'client/settings/CryptedConfig.h', None),
    ('client/alerts/AlertAnswers.cpp', 'shared/PipeCommunicationConsts.h', None),
    ('client/alerts/AlertWindow.cpp', 'ui/Form.h', None),
    ('client/settings/IniText.cpp', 'client/settings/IniText.h', None),
    ('client/database/UpdateFormUnit.cpp', 'client/settings/CryptedConfig.h', None),
    ('tests/core/FramingTest.cpp', 'client/core/MessageFraming.h', None),
    ('testbed/service/StandInServer.h', 'client/core/MessageFraming.h', None),
    ('client/alerts/AlertAnswers.cpp', 'client/core/MessageFraming.h',
     'client/alerts/AlertAnswers.cpp:1: client/alerts/ may not include "client/core/MessageFraming.h" '
     '(only client/core uses other client folders)'),
    ('client/database/Database.cpp', 'client/settings/FileCipher.h',
     'client/database/Database.cpp:1: client/database/ may not include "client/settings/FileCipher.h" '
     '(only client/core uses other client folders)'),
    ('client/settings/OptionsFormUnit.cpp', 'client/alerts/DisplayText.h',
     'client/settings/OptionsFormUnit.cpp:1: client/settings/ may not include "client/alerts/DisplayText.h" '
     '(only client/core uses other client folders)'),
    ('client/driver/DriverCommunication.cpp', 'client/driverx/Other.h',
     'client/driver/DriverCommunication.cpp:1: client/driver/ may not include "client/driverx/Other.h" '
     '(only client/core uses other client folders)'),
    ('shared/Logger.cpp', 'client/core/MessageFraming.h',
     'shared/Logger.cpp:1: shared/ may not include "client/core/MessageFraming.h"'),
    ('installer/InstallerFlow.cpp', 'client/settings/CryptedConfig.h',
     'installer/InstallerFlow.cpp:1: installer/ may not include "client/settings/CryptedConfig.h"'),
    ('client/core/ClientMain.cpp', 'MainFormUnit.h',
     'client/core/ClientMain.cpp:1: "MainFormUnit.h" names no folder: include it by its path from the root'),
    ('tests/core/FramingTest.cpp', 'TestSupport.h',
     'tests/core/FramingTest.cpp:1: "TestSupport.h" names no folder: include it by its path from the root'),
    ('testbed/driver/DriverStandIn.cpp', '../driver/StandInLocation.h',
     'testbed/driver/DriverStandIn.cpp:1: "../driver/StandInLocation.h" is not a path from the root'),
]


def tree_with(files):
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)
    return root


class CheckLayersTest(unittest.TestCase):
    def test_each_include_alone(self):
        for path, target, expected in CASES:
            with self.subTest(path=path, target=target):
                with tree_with({path: f'#include "{target}"\n'}) as root:
                    self.assertEqual(check_layers.check(root), [expected] if expected else [])

    def test_a_fault_fails_the_run_and_names_its_line(self):
        files = {
            'client/alerts/AlertAnswers.cpp': '#include "shared/PipeCommunicationConsts.h"\n'
                                              '#include <string>\n\n#include "client/core/ServiceDispatch.h"\n',
            'client/core/MainFormUnit.cpp': '#include "client/alerts/AlertAnswers.h"\n',
        }
        with tree_with(files) as root:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.assertEqual(check_layers.main(root), 1)
        self.assertEqual(out.getvalue().splitlines(), [
            'client/alerts/AlertAnswers.cpp:4: client/alerts/ may not include "client/core/ServiceDispatch.h" '
            '(only client/core uses other client folders)',
            '1 layering faults',
        ])

    def test_a_clean_tree_passes(self):
        with tree_with({'client/core/MainFormUnit.cpp': '#include "client/alerts/AlertAnswers.h"\n',
                        'shared/Logger.cpp': '#include "shared/Logger.h"\n'}) as root:
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(check_layers.main(root), 0)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/env python3
"""Self-test of check_includes.py: small source trees in a temporary folder, each holding one fault
the checker must name (or none, where it must pass)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_includes.py')

# A sound little house: low at the bottom, high on it, tests on top of everything.
BASE = {
    'low/README.md': '# low\n\nMay include: nothing\n',
    'low/low.h': 'int Low();\n',
    'low/low.cpp': '#include "low/low.h"\n#include <QString>\nint Low() { return 1; }\n',
    'high/README.md': '# high\n\nMay include: `low`\n',
    'high/high.cpp': '#include "high/high.h"\n#include "low/low.h"\n',
    'high/high.h': '#pragma once\n',
    'tests/README.md': 'May include: anything\n',
    'tests/unit/test_high.cpp': '#include "high/high.h"\n#include "support/fixture.h"\n',
    'tests/support/fixture.h': '#include "low/low.h"\n',
}

CASES = [
    # name, changes to BASE (None removes a file), exit code, texts the output must hold
    ('sound tree passes', {}, 0,
     ['layer 0: low', 'layer 1: high', 'layer 2: tests', 'no circle between folders']),
    ('upward include', {'low/low.cpp': '#include "high/high.h"\n'}, 1,
     ['low/low.cpp:1: includes high/high.h (high/high.h), which the rule of low/README.md '
      '"May include: nothing" does not allow',
      'circle in the includes between high, low']),
    ('upward include by a relative path', {'low/low.cpp': '#include "../high/high.h"\n'}, 1,
     ['low/low.cpp:1: includes ../high/high.h (high/high.h), which the rule of low/README.md']),
    ('circle allowed by both rules', {'low/README.md': 'May include: high\n',
                                      'low/low.cpp': '#include "high/high.h"\n'}, 1,
     ['circle in the includes between high, low: high -> low (high/high.cpp:2); '
      'low -> high (low/low.cpp:1)',
      'circle in the rules between high, low: high -> low (high/README.md allows low); '
      'low -> high (low/README.md allows high)']),
    ('rule allowing a higher layer, not yet used', {'low/README.md': 'May include: high/high.h\n'},
     1, ['circle in the rules between high, low']),
    ('rule naming a folder that may include anything', {'low/README.md': 'May include: tests\n'},
     1, ['low -> tests (low/README.md allows tests)']),
    ('circle between two folders that may include anything',
     {'tools/README.md': 'May include: anything\n', 'tools/tool.cpp': '#include "tests/unit/x.h"\n',
      'tests/unit/x.h': '#include "tools/tool.h"\n', 'tools/tool.h': ''}, 1,
     ['circle in the includes between tests, tools']),
    ('missing README line', {'high/README.md': '# high\n\nIncludes low.\n'}, 1,
     ['high/: high/README.md has no "May include:" line']),
    ('missing README', {'side/side.cpp': '#include "low/low.h"\n'}, 1,
     ['side/: side/README.md has no "May include:" line']),
    ('entry naming nothing that exists', {'high/README.md': 'May include: low/lwo.h\n'}, 1,
     ['high/README.md: "May include:" names low/lwo.h, which does not exist',
      'high/high.cpp:2: includes low/low.h']),
    ('enclosing rule bounds the folders below it',
     {'house/README.md': 'May include: nothing\n', 'house/top/README.md': 'May include: low\n',
      'house/top/top.cpp': '#include "low/low.h"\n'}, 1,
     ['house/top/top.cpp:1: includes low/low.h (low/low.h), which the rule of house/README.md']),
]


class IncludeRulesSelfTest(unittest.TestCase):
    def test_cases(self):
        for name, changes, code, texts in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix='include-rules-') as root:
                tree = dict(BASE)
                tree.update(changes)
                for path, text in tree.items():
                    if text is None:
                        continue
                    full = os.path.join(root, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, 'w', encoding='utf-8') as f:
                        f.write(text)
                run = subprocess.run([sys.executable, CHECKER, root], capture_output=True,
                                     text=True, check=False)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                for text in texts:
                    self.assertIn(text, run.stdout)


if __name__ == '__main__':
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The table generator refuses a wrong table, however Python runs it, and
rewrites nothing of main.cpp but its generated block.

    python3 [-O] tests/gen_tables_test.py MAIN_CPP
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
sys.path.insert(0, TOOLS)
import gen_tables  # noqa: E402

MAIN_CPP = None  # set from the command line


class RefusesWrongTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tables = gen_tables.parse_tables(open(MAIN_CPP).read())

    def test_checks_hold_under_any_flags(self):
        # An -O run would have dropped assert statements, and these with them.
        self.assertEqual(sys.flags.optimize, int(os.environ.get("EXPECT_OPTIMIZE", "0")))

    def test_the_tables_in_main_cpp_pass(self):
        gen_tables.check_medium(self.tables["mediumDG"])
        gen_tables.check_roads(self.tables["marvolen_roads"])

    def test_one_wrong_figure_is_named_with_what_was_expected_and_found(self):
        cases = [
            # table, check, row index, new row, the error's words
            ("mediumDG", gen_tables.check_medium, 20, (6, 6), "mediumDG: self_loops: expected 3, found 4"),
            ("mediumDG", gen_tables.check_medium, 60, (17, 50), "mediumDG: max: expected 49, found 50"),
            ("marvolen_roads", gen_tables.check_roads, 100, (194, 7), "marvolen_roads: distinct: expected 996"),
            ("marvolen_roads", gen_tables.check_roads, 3983, (938, 976), "marvolen_roads: last rows"),
        ]
        for table, check, index, row, words in cases:
            with self.subTest(table=table, row=row):
                rows = list(self.tables[table])
                rows[index] = row
                with self.assertRaises(gen_tables.FigureError) as caught:
                    check(rows)
                self.assertIn(words, str(caught.exception))


class WritesOnlyTheBlock(unittest.TestCase):
    def test_write_mends_the_block_and_nothing_else(self):
        original = open(MAIN_CPP).read()
        before, block, after = gen_tables.split_source(original)
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "main.cpp")
            spoiled = block.replace("{0, 7},", "{0, 8},", 1)
            self.assertNotEqual(spoiled, block)
            with open(copy, "w") as f:
                f.write(before + spoiled + after)
            subprocess.run([sys.executable] + (["-O"] if sys.flags.optimize else []) +
                           [os.path.join(TOOLS, "gen_tables.py"), "--write", copy], check=True)
            self.assertEqual(open(copy).read(), original)


if __name__ == "__main__":
    MAIN_CPP = sys.argv.pop(1)
    unittest.main()

#!/usr/bin/env python3
"""Counts one CTest run from its JUnit report: ctest-summary.py REPORT.xml TESTS.json

TESTS.json is `ctest --show-only=json-v1` of the same selection; tests that set
up or clean up a fixture (the Wine session, made signatures) are not counted
unless they failed. A test that exits with its SKIP_RETURN_CODE or is disabled
counts as skipped; one that did not run for another reason (a failed fixture,
a missing file) counts as failed. Prints "PASSED FAILED SKIPPED", then one line
per test that did not pass."""
import json
import sys
import xml.etree.ElementTree as ET


def fixture_names(tests_json):
    names = set()
    for test in json.load(tests_json).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") in ("FIXTURES_SETUP", "FIXTURES_CLEANUP"):
                names.add(test["name"])
    return names


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ctest-summary.py REPORT.xml TESTS.json")
    with open(sys.argv[2], encoding="utf-8") as f:
        fixtures = fixture_names(f)
    passed = failed = skipped = 0
    notes = []
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        skip = case.find("skipped")
        reason = skip.get("message", "") if skip is not None else ""
        if status == "run":
            if name not in fixtures:
                passed += 1
        elif status == "disabled" or (status == "notrun" and reason.startswith("SKIP_")):
            skipped += 1
            notes.append(f"skipped: {name}")
        else:
            failed += 1
            notes.append(f"failed: {name}" + (f" ({reason})" if reason else ""))
    print(passed, failed, skipped)
    for note in notes:
        print(note)


if __name__ == "__main__":
    main()

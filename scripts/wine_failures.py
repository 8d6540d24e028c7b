#!/usr/bin/env python3
"""Sorts the failed tests of a CTest run under Wine (its --output-junit file)
into those Wine itself failed to run and all others.

A failure is Wine's own when the test's output holds no assertion failure
(GoogleTest's or Python's) and no crash, and shows that the program never ran
(a Wine loader or wineserver message, or no output at all), that it ran to
its end with every case passed and was kept alive past its time limit (a
console that `cmd /C start` opened has kept a process alive under Wine), or
that it stopped inside one of the few cases that start a script through Wine's
`cmd /C start`, which now and then hangs under Wine on a busy machine and
passes on its own. Every other failure is the test's.

    wine_failures.py JUNIT_FILE

Prints a CTest -R expression matching exactly the failures that are Wine's own
and exits 0 when every failure is Wine's own; names the failures that are not,
on standard error, and exits 1 otherwise (or when no failed test is found).
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# What a test prints when one of its assertions failed.
ASSERTION_FAILURE = re.compile(
    r"^.*:\d+: Failure$"  # GoogleTest's EXPECT_* and ASSERT_*
    r"|^\[  FAILED  \] "  # GoogleTest's summary of a failed case
    r"|^FAIL: "  # unittest's failed case
    r"|AssertionError",  # a Python assert or unittest's assert* methods
    re.MULTILINE)

# What Wine prints when it could not start the program, or lost its server.
WINE_START_FAILURE = re.compile(
    r"^wine client error:"  # the wineserver went away under the process
    r"|^wine: (could not load|cannot find|failed to start|failed to open|could not exec)"
    r"|^wineserver: (could not|failed)",
    re.MULTILINE)

# GoogleTest's summary of a program whose every case passed.
ALL_PASSED = re.compile(r"^\[  PASSED  \] \d+ tests?\.$", re.MULTILINE)

# The cases that start a script through Wine's own `cmd /C start` and wait for
# it: seen, on busy cores, to stop there until their time limit, with no
# assertion and only their [ RUN ] line, and to pass on their own.
CMD_START_CASES = frozenset({"StartedProcesses.AScriptRunsThroughCmdStart"})
GOOGLETEST_LINE = re.compile(r"^\[ *[A-Z]+ *\] .*$", re.MULTILINE)

# A program that crashed, as Wine reports it.
CRASHED = re.compile(r"^wine: Unhandled ", re.MULTILINE)


def is_wines_own(output):
    """Whether a failed test's output says Wine failed to run it, and nothing else."""
    if ASSERTION_FAILURE.search(output) or CRASHED.search(output):
        return False
    if not output.strip() or WINE_START_FAILURE.search(output):
        return True
    return ALL_PASSED.search(output) is not None or stopped_in_cmd_start(output)


def stopped_in_cmd_start(output):
    """Whether GoogleTest's last word is the start of a case that waits on Wine's cmd."""
    lines = GOOGLETEST_LINE.findall(output)
    if not lines or not lines[-1].startswith("[ RUN      ] "):
        return False
    return lines[-1][len("[ RUN      ] "):].strip() in CMD_START_CASES


def failed_tests(junit_text):
    """(name, output) of every failed test case of a CTest JUnit report."""
    root = ElementTree.fromstring(junit_text)
    for case in root.iter("testcase"):
        if case.get("status") == "fail":
            yield case.get("name"), case.findtext("system-out") or ""


def exact_name_pattern(names):
    """A CTest -R expression that matches these test names and no others."""
    def literal(name):
        if re.search(r"[\[\]\\^]", name):
            raise ValueError("a test name CTest's -R can't match literally: " + name)
        return "".join(c if c.isalnum() or c == "_" else "[" + c + "]" for c in name)
    return "^(" + "|".join(literal(name) for name in names) + ")$"


def main(argv):
    if len(argv) != 2:
        print("usage: wine_failures.py JUNIT_FILE", file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as report:
            failures = list(failed_tests(report.read()))
    except (OSError, ElementTree.ParseError) as error:
        print("wine_failures: the CTest report could not be read: %s" % error, file=sys.stderr)
        return 1
    if not failures:
        print("wine_failures: the CTest report names no failed test", file=sys.stderr)
        return 1
    not_wines = [name for name, output in failures if not is_wines_own(output)]
    if not_wines:
        print("Failed, not through Wine: " + ", ".join(not_wines), file=sys.stderr)
        return 1
    try:
        print(exact_name_pattern(name for name, _ in failures))
    except ValueError as error:
        print("wine_failures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

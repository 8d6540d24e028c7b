#!/usr/bin/env bash
# Sourced by the build and test scripts: how many jobs a build, a test run, the
# lint and the fuzzing use at once. By default the cores this process may run
# on (nproc, which follows taskset); ORVAN_JOBS=N overrides it. Builds and
# CTest read the count from CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL;
# tests that can't run beside others say so through CTest's RESOURCE_LOCK.
orvan_jobs="${ORVAN_JOBS:-$(nproc)}"
if ! [[ "$orvan_jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "ORVAN_JOBS must be a positive number, not '$orvan_jobs'" >&2
  exit 2
fi
export CMAKE_BUILD_PARALLEL_LEVEL="$orvan_jobs" CTEST_PARALLEL_LEVEL="$orvan_jobs"

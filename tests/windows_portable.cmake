# The test groups of the Windows build: the portable core's unit tests, run under Wine.
set(VELMO_WINDOWS_TEST_GROUPS url config fuzz_regressions)

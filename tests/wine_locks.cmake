# Read by CTest after the GoogleTest cases of the Windows build are discovered:
# the cases that change what the Wine prefix shares with other tests, and the
# lock each takes (the Wine sessions take the same, tests/integration/wine).
set_tests_properties(BrowserProbeOnWinesRegistry.AnswersAsOverTheStandIn PROPERTIES RESOURCE_LOCK wine_uninstall_key)

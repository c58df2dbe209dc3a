// Nothing here: the build names this file among the test support sources,
// which now hold the fixture writers and runners themselves.

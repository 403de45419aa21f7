/* A library that exists only while the fixture is linked: the bundle fixture's executable
   needs it at run time, where no loader search path holds it. */
int dorvi_fixture_gone(void) { return 0; }

/* Stands in for a web engine library of a future ABI: same name as the real one, a so-name
   version no system has, so install.sh's table of known libraries is used for it. */
int dorvi_fixture_engine(void) { return 0; }

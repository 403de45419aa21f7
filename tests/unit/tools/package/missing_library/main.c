/* An executable whose libraries the system cannot find: install.sh must refuse to install a
   bundle holding it and name what is missing. */
int dorvi_fixture_gone(void);
int dorvi_fixture_engine(void);

int main(void) { return dorvi_fixture_gone() + dorvi_fixture_engine(); }

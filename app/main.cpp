#include "app/run.h"

int main() { return dorvi::app::run(); }

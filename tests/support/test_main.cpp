#include "support/test_environment.h"

// A suite that needs a main of its own links it in place of this one.
int main(int argc, char** argv) {
    return nimbal::test::runAllTests(argc, argv);
}

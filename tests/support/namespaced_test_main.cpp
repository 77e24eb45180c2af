#include "support/private_namespaces.h"
#include "support/test_environment.h"

// For suites that signal processes by what they run: as root they run in
// namespaces of their own, so nothing outside the suite is ever signalled.
int main(int argc, char** argv) {
    return nimbal::test::runInPrivateNamespaces(nimbal::test::runAllTests, argc, argv);
}

// Owner of the precompiled GoogleTest/GoogleMock header that every test
// executable reuses: an executable, so the header is built with the same
// position-independence flags as the tests.
int main() { return 0; }

// Owner of the precompiled header that every test executable reuses (the
// libraries' common headers and GoogleTest/GoogleMock): an executable, so the
// header is built with the same position-independence flags as the tests.
int main() { return 0; }

// Compiled as C++17 by the test cpp_header_needs_cxx20, which expects the header's one #error
// and nothing about the C++20 names it uses.
#include <trelkit/trelkit.hpp>

int main() { return 0; }

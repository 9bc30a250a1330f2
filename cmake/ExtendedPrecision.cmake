# The pulse arithmetic needs a 64-bit significand; refuse a target whose long double differs
# rather than compute other pass counts.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64, \"\");
static_assert(std::numeric_limits<long double>::radix == 2, \"\");
int main() { return 0; }
" LUMITAKT_HAS_X87_LONG_DOUBLE)
if(NOT LUMITAKT_HAS_X87_LONG_DOUBLE)
  message(FATAL_ERROR "This target's long double does not have a 64-bit significand (x86 extended "
                      "precision); the pulse timing cannot be computed here.")
endif()

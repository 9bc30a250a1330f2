# The pulse arithmetic is x87 extended precision on every CPU through Boost.Multiprecision's
# cpp_bin_float (header only). Sets LUMITAKT_BOOST_INCLUDE_DIR.
find_path(LUMITAKT_BOOST_INCLUDE_DIR boost/multiprecision/cpp_bin_float.hpp)
if(NOT LUMITAKT_BOOST_INCLUDE_DIR)
  message(FATAL_ERROR "Boost.Multiprecision is missing; the pulse arithmetic is built on it. "
                      "Install the Debian package libboost1.81-dev: apt-get install libboost1.81-dev")
endif()

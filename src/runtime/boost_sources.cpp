// Asio, Beast and Boost.JSON are compiled once, here; every other file
// includes only their declarations (BOOST_ASIO_SEPARATE_COMPILATION,
// BOOST_BEAST_SEPARATE_COMPILATION), and the JSON parser and writer are built
// with the project's own optimisation instead of called through a shared library.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
#include <boost/json/src.hpp>

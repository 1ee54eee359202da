/// \file
/// \brief The export marker of the library's binary interface.
///
/// The library is built with hidden symbol visibility: only declarations that
/// carry #TARNWICK_API are part of its binary interface. Valid C and C++.

#ifndef TARNWICK_EXPORT_H
#define TARNWICK_EXPORT_H

/// \def TARNWICK_API
/// \brief Marks a declaration as exported from the shared library.
///
/// Expands to the default-visibility attribute with GCC and Clang. Programs
/// that link the static library (built with `TARNWICK_STATIC=ON`) define
/// `TARNWICK_STATIC_DEFINE`, and the macro expands to nothing; the CMake
/// package and the pkg-config file of a static build add that definition
/// for them.
#if defined(TARNWICK_STATIC_DEFINE)
#define TARNWICK_API
#elif defined(__GNUC__) || defined(__clang__)
#define TARNWICK_API __attribute__((visibility("default")))
#else
#define TARNWICK_API
#endif

#endif

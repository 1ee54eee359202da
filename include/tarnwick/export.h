#ifndef TARNWICK_EXPORT_H
#define TARNWICK_EXPORT_H

/* The library is built with hidden visibility; only what carries TARNWICK_API
   is part of its binary interface. A static build (TARNWICK_STATIC_DEFINE)
   needs no decoration at all. */
#if defined(TARNWICK_STATIC_DEFINE)
#define TARNWICK_API
#elif defined(__GNUC__) || defined(__clang__)
#define TARNWICK_API __attribute__((visibility("default")))
#else
#define TARNWICK_API
#endif

#endif

#ifndef TARNWICK_TO_CHARS_H
#define TARNWICK_TO_CHARS_H

#endif

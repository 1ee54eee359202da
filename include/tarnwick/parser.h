#ifndef TARNWICK_PARSER_H
#define TARNWICK_PARSER_H

#endif

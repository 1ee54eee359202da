#ifndef TARNWICK_DOM_H
#define TARNWICK_DOM_H

#endif

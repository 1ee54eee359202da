// Vector stage 1 (placeholder: runs the scalar scanner until the vector layer lands).
#include "fallback/stage1-inl.h"

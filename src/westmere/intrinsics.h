#include <nmmintrin.h>
#include <wmmintrin.h>
#include <immintrin.h>

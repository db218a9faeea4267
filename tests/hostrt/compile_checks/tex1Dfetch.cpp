/*
 * Reads one float by integer index through tex1Dfetch on a plain pointer.
 */
#include <cuda_runtime.h>
float read(const float* t, int i) { return tex1Dfetch(t, i); }

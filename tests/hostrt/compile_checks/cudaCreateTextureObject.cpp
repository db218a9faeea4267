/*
 * Passes a handle's address and three null pointers to cudaCreateTextureObject, returning its
 * status.
 */
#include <cuda_runtime.h>
int make() { unsigned long long t = 0; return cudaCreateTextureObject(&t, nullptr, nullptr, nullptr); }

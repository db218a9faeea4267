/*
 * Hands cudaGraphCreate the address of a void* handle and zero flags.
 */
#include <cuda_runtime.h>
int make() { void* g = nullptr; return cudaGraphCreate(&g, 0); }

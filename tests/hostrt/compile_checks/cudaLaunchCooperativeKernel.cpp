/*
 * Launches an empty kernel cooperatively on one thread, its arguments passed by address.
 */
#include <cuda_runtime.h>
void k(int*) {}
int launch(int* p) { void* args[] = {&p}; return cudaLaunchCooperativeKernel((void*)k, dim3(1), dim3(1), args, 0, nullptr); }

/*
 * Kernel that copies n texels from a texture object, one per thread.
 */
#include <cuda_runtime.h>
__global__ void sample(cudaTextureObject_t texture, float* out, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) out[i] = tex1Dfetch<float>(texture, i);
}

// <cuda_runtime.h> must be the host runtime, not the toolkit header on the default path.
#include <cuda_runtime.h>
#if !defined(DOVIDAD_HOST_RUNTIME)
#error "<cuda_runtime.h> resolved to another header"
#endif
static_assert(sizeof(float4) == 16, "");
int main() { return cudaSuccess; }

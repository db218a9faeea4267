// A plain host unit: compiled by the host compiler on both backends.
#include <dovidad/dovidad.hpp>

#include <cstdio>

int host_only_check() {
  std::printf("pi = %1.16f\n", dovidad::pi);
  return dovidad::cuda_errortrap("consumer host unit") >= 0 ? 0 : 1;
}

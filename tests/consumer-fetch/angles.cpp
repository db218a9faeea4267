/*
 * Thin wrappers over dovidad; azimuth passes y first, as arg expects.
 */
#include "angles.hpp"

#include <dovidad/davud_cudafunctions.hpp>
#include <dovidad/korcumath.hpp>

double azimuth(double x, double y) { return dovidad::arg(y, x); }

int runtime_errors() { return dovidad::cuda_errortrap("angles"); }

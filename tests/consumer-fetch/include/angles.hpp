// A client library's interface, implemented with dovidad.
#pragma once

// The azimuth of the point (x, y), in [0, 2 pi], through dovidad::arg.
double azimuth(double x, double y);

// 0 if the runtime has no pending error, through dovidad::cuda_errortrap.
int runtime_errors();

// The interface of a client's shared library built on dovidad.
#pragma once

// Squares v[0..n-1] on the device with a kernel; returns dovidad's sum of
// the squares, or -1 if the runtime reported an error.
float squares_sum(float* v, int n);

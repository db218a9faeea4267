// cuvect2f, cumat2f and the mat2f_ routines are header-inline value code;
// this unit compiles the header once with the library's own flags and holds
// the host-only self-check hook.
#include "dovidad/cuvect2f.hpp"

namespace dovidad {

// The 2-D float family has no self-check output; the hook exists so that
// client code can call every unit's check alike.
void test_cuvect2f_1() {}

}  // namespace dovidad

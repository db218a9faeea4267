// cuvect2, cumat2 and the mat2_ routines are header-inline value code; this
// unit compiles the header once with the library's own flags and holds the
// host-only self-check hook.
#include "dovidad/cuvect2.hpp"

namespace dovidad {

// The 2-D double family has no self-check output; the hook exists so that
// client code can call every unit's check alike.
void test_cuvect2_1() {}

}  // namespace dovidad

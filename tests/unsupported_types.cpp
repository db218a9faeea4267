// Compiled (not run) by the unsupported_type.* tests: each case must fail to
// compile with a message that names the supported element types.
#include "dovidad/korcuarray.hpp"
#include "dovidad/korcuarray_dops.hpp"
#include "dovidad/korcurarray.hpp"

void use() {
#if defined(CASE_SUM_INT)
  int* d = nullptr;
  (void)dovidad::dbuff_sum(d, 4);
#elif defined(CASE_MINMAX_LONG)
  long* d = nullptr;
  long lo, hi;
  dovidad::dbuff_minmax(d, 4, &lo, &hi);
#elif defined(CASE_CUARRAY_SHORT)
  dovidad::cuarray<short> a;
  a.resize(2);
#elif defined(CASE_CURARRAY_CHAR)
  dovidad::curarray<char> a;
  a.resize(2);
#endif
}

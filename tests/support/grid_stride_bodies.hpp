// Grid-stride bodies that tests of the host runtime's launches share.
#pragma once

namespace test_support {

// Adds 1 to each of the n ints at v; the threads keep no state.
struct add_one_body {
  using state_type = int;
  int* v;
  int n;
  int count() const { return n; }
  int start(int) const { return 0; }
  void visit(int&, int k) const { v[k] += 1; }
  void finish(int&, int) const {}
};

}  // namespace test_support

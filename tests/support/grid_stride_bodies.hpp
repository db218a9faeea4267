// Grid-stride bodies that tests of the host runtime's launches share.
#pragma once

namespace test_support {

// A grid-stride body over the n elements at v whose threads keep no state:
// a body derived from it gives only visit, and is built as `body{v, n}`.
template <class T>
struct stateless_body {
  using state_type = int;
  T* v;
  int n;
  int count() const { return n; }
  int start(int) const { return 0; }
  void finish(int&, int) const {}
};

// Adds 1 to each of the n ints at v.
struct add_one_body : stateless_body<int> {
  void visit(int&, int k) const { v[k] += 1; }
};

}  // namespace test_support

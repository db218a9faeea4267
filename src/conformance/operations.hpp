// The operations that dovidad-conformance runs on the device and on the host.
//
// Each operation is a type with
//   name()            the library function it exercises,
//   inputs, outputs   how many numbers it reads and writes,
//   side              for matrix operations the matrix side (rows of its
//                     singular cases are made equal), else 0,
//   compared_as       the precision its outputs are compared in (a kind),
//   promised          what the library promises about device and host
//                     results (a promise),
//   run(in, out)      host-and-device code: reads its inputs from slots in its
//                     own type (see input_slots), writes each result's bit
//                     pattern.
// The same run() is compiled into the conformance kernel and into the host
// loop, so any difference comes from the compilers' arithmetic alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dovidad/dovidad.hpp"

namespace dovidad {
namespace conformance {

// Runs library functions on numbers unpacked from 64-bit slots and stores each result as a raw bit
// pattern, so a device run and a host run can be compared slot by slot. An operation reads its
// inputs with din, fin, lin or iin, calls the library and writes through the put overloads, where
// the result's type picks the overload. Macros stamp out the operation types; input_slots tells in
// which type to fill the slots, and it has to agree with the reader that run() uses.
// operation_body then applies one operation to n cases, each with its own fixed-size row of slots.
constexpr int max_inputs = 16;
// The widest input is the 16 elements of a 4x4 matrix, and the widest output is cuvect4_vector
// with 2 + 5 * 4 = 22. Both limits are also the row strides in operation_body, so buffers laid out
// with other strides would shift every case after the first.
constexpr int max_outputs = 24;

// An integer operation may still store float or double results; dpr32_sequence, for example, puts
// float bit patterns beside its seeds.
enum class kind { f32, f64, integer };

// always: the same bits in either device mode (integer code, conversions,
// single roundings that cannot be fused); strict: the same bits when the
// library is built with DOVIDAD_STRICT_DEVICE_FP (only + - * / and sqrt);
// differs: built on the device maths functions (exp, log, sin, cos, atan2,
// pow), which are not those of the host C library.
enum class promise { always, strict, differs };

// Input slots hold each number in the operation's own type, converted on the
// host: so the device code under test converts nothing itself.
DOVIDAD_HD_INLINE double din(const std::uint64_t* in, int k) {
  // Copying the bytes keeps the exact double, sign of zero included; a cast would convert the
  // integer's value instead.
  double v;
  std::memcpy(&v, &in[k], sizeof v);
  return v;
}
DOVIDAD_HD_INLINE float fin(const std::uint64_t* in, int k) {
  float v;
  // Takes only the first four bytes of the slot, on a little-endian machine the low half, which is
  // also where put(float) stores. The slot has to hold a float: 1.0 stored as a double has a zero
  // low half and would read as 0.0f.
  std::memcpy(&v, &in[k], sizeof v);
  return v;
}
DOVIDAD_HD_INLINE long lin(const std::uint64_t* in, int k) { return static_cast<long>(in[k]); }
// Keeps the low 32 bits, so a value that fits an int comes back unchanged, negative ones included.
DOVIDAD_HD_INLINE int iin(const std::uint64_t* in, int k) { return static_cast<int>(static_cast<long>(in[k])); }
// Declared without a body: only double and float have a specialization, so a vector or matrix with
// another element type fails to build.
template <class S>
DOVIDAD_HD_INLINE S read(const std::uint64_t* in, int k);
template <>
DOVIDAD_HD_INLINE double read<double>(const std::uint64_t* in, int k) { return din(in, k); }
template <>
DOVIDAD_HD_INLINE float read<float>(const std::uint64_t* in, int k) { return fin(in, k); }

// The upper half of the slot becomes zero, so 1.0f is stored as 0x3F800000 and a comparison of
// whole slots meets no leftover bits.
DOVIDAD_HD_INLINE void put(std::uint64_t* out, int k, float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  out[k] = b;
}
DOVIDAD_HD_INLINE void put(std::uint64_t* out, int k, double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  out[k] = b;
}
DOVIDAD_HD_INLINE void put(std::uint64_t* out, int k, long v) { out[k] = static_cast<std::uint64_t>(v); }
// Widening through long extends the sign, so an int -1 and a long -1 give the same slot. Without
// this overload an int result would be ambiguous between the float, double, long and bool
// versions.
DOVIDAD_HD_INLINE void put(std::uint64_t* out, int k, int v) { put(out, k, static_cast<long>(v)); }
DOVIDAD_HD_INLINE void put(std::uint64_t* out, int k, bool v) { put(out, k, static_cast<long>(v)); }

// The expansion ends with the signature of run(), so the braces written after each use become its
// body. NAME has to be a string literal, or several side by side, because it is also the
// static_assert message. The assertion keeps an operation inside its row, but it sees only the
// declared IN and OUT; these must be kept equal to the slots that the body really touches.
#define DOVIDAD_OPERATION(TYPE, NAME, IN, OUT, SIDE, KIND, PROMISE)       \
  struct TYPE {                                                         \
    static const char* name() { return NAME; }                          \
    static constexpr int inputs = IN, outputs = OUT, side = SIDE;       \
    static constexpr kind compared_as = kind::KIND;                     \
    static constexpr promise promised = promise::PROMISE;               \
    DOVIDAD_HOSTDEVICE static void run(const std::uint64_t* in, std::uint64_t* out); \
  };                                                                    \
  static_assert((IN) <= max_inputs && (OUT) <= max_outputs, NAME);      \
  DOVIDAD_HOSTDEVICE inline void TYPE::run(const std::uint64_t* in, std::uint64_t* out)

// --- Scalar helpers -----------------------------------------------------------

DOVIDAD_OPERATION(mod_f64, "mod(double)", 2, 1, 0, f64, always) { put(out, 0, mod(din(in, 0), din(in, 1))); }
DOVIDAD_OPERATION(mod_f32, "mod(float)", 2, 1, 0, f32, always) {
  put(out, 0, mod(fin(in, 0), fin(in, 1)));
}
DOVIDAD_OPERATION(mod_int, "mod(int), truediv(int)", 2, 2, 0, integer, always) {
  const int a = iin(in, 0), b = iin(in, 1);
  put(out, 0, mod(a, b));
  put(out, 1, truediv(a, b));
}
DOVIDAD_OPERATION(mod_long, "mod(long), truediv(long)", 2, 2, 0, integer, always) {
  // The scaling lets a small slot value reach past 32 bits: 2^20 becomes 2^32 + 5. The added 5
  // keeps the dividend odd, so an even divisor always leaves a remainder; 3 in the slot gives
  // 12293.
  const long a = lin(in, 0) * 4096 + 5, b = lin(in, 1);
  put(out, 0, mod(a, b));
  put(out, 1, truediv(a, b));
}
DOVIDAD_OPERATION(abs_min_max, "dabs, fabs, min, max", 2, 6, 0, f64, always) {
  put(out, 0, dabs(din(in, 0)));
  // The input is rounded to float before the call and the result is widened back, which is exact,
  // so the float versions are exercised while all six outputs stay comparable as doubles.
  put(out, 1, static_cast<double>(dovidad::fabs(static_cast<float>(din(in, 0)))));
  put(out, 2, dovidad::min(din(in, 0), din(in, 1)));
  put(out, 3, dovidad::max(din(in, 0), din(in, 1)));
  put(out, 4, static_cast<double>(dovidad::min(static_cast<float>(din(in, 0)), static_cast<float>(din(in, 1)))));
  put(out, 5, static_cast<double>(dovidad::max(static_cast<float>(din(in, 0)), static_cast<float>(din(in, 1)))));
}
DOVIDAD_OPERATION(arg_f64, "arg", 2, 1, 0, f64, differs) { put(out, 0, arg(din(in, 0), din(in, 1))); }
// Reads floats although its result is compared as f64, so it depends on its own input_slots entry
// below; the default would fill its slots with doubles.
DOVIDAD_OPERATION(arg_f32, "argf", 2, 1, 0, f64, differs) {
  put(out, 0, argf(fin(in, 0), fin(in, 1)));
}
DOVIDAD_OPERATION(azel_f64, "get_azel", 3, 2, 0, f64, differs) {
  double az = 0.0, el = 0.0;
  get_azel(din(in, 0), din(in, 1), din(in, 2), az, el);
  put(out, 0, az);
  put(out, 1, el);
}
DOVIDAD_OPERATION(azel_f32, "get_azelf", 3, 2, 0, f32, differs) {
  float az = 0.0f, el = 0.0f;
  get_azelf(fin(in, 0), fin(in, 1), fin(in, 2), az, el);
  put(out, 0, az);
  put(out, 1, el);
}

// --- Generators and hashes ----------------------------------------------------

DOVIDAD_OPERATION(dpr32_sequence, "dpr32_nextseed, dpr32_randf", 1, 8, 0, integer, always) {
  // One seed runs through all the calls, so a difference in an early step can carry into later
  // outputs. Even slots hold the seed as dpr32_nextseed left it, before dpr32_randf receives it,
  // and odd slots hold the drawn number; round k = 3 fills slots 6 and 7.
  int seed = iin(in, 0);
  for (int k = 0; k < 4; ++k) {
    dpr32_nextseed(&seed);
    put(out, 2 * k, seed);
    float u = dpr32_randf(&seed);
    put(out, 2 * k + 1, u);
  }
}
DOVIDAD_OPERATION(dpr32_normal, "dpr32_randnf", 1, 4, 0, f32, differs) {
  int seed = iin(in, 0);
  for (int k = 0; k < 4; ++k) put(out, k, dpr32_randnf(&seed));
}
DOVIDAD_OPERATION(dpr64_sequence, "dpr64_nextseed, dpr64_randd, dpr64_randf", 1, 9, 0, integer, always) {
  // Spreads a small input over more bits of the long seed: 3 becomes 196611, which is 3 * 65536 +
  // 3.
  long seed = lin(in, 0) * 65537;
  for (int k = 0; k < 3; ++k) {
    dpr64_nextseed(&seed);
    // Each round owns three slots, in the order seed, double, float, so round k = 2 fills slots 6,
    // 7 and 8. The seed is stored before the two draws that take its address.
    put(out, 3 * k, seed);
    put(out, 3 * k + 1, dpr64_randd(&seed));
    put(out, 3 * k + 2, dpr64_randf(&seed));
  }
}
DOVIDAD_OPERATION(hash1, "fhash1d_su", 1, 1, 0, f32, strict) { put(out, 0, fhash1d_su(fin(in, 0))); }
DOVIDAD_OPERATION(hash3, "fhash3d_su", 3, 1, 0, f32, strict) {
  put(out, 0, fhash3d_su(fin(in, 0), fin(in, 1), fin(in, 2)));
}
DOVIDAD_OPERATION(hash4, "fhash4d_su", 4, 1, 0, f32, strict) {
  put(out, 0, fhash4d_su(fin(in, 0), fin(in, 1), fin(in, 2),
                         fin(in, 3)));
}

// --- Complex numbers ----------------------------------------------------------

namespace detail_ops {
// Only the two library types have a specialization. A number takes two neighbouring slots, real
// part first, so the second operand of a binary operation starts at slot 2.
template <class C>
DOVIDAD_HD_INLINE C complex_at(const std::uint64_t* in, int k);
template <>
DOVIDAD_HD_INLINE cmp::cucomp128 complex_at<cmp::cucomp128>(const std::uint64_t* in, int k) {
  return cmp::dtocomp(din(in, k), din(in, k + 1));
}
template <>
DOVIDAD_HD_INLINE cmp::cucomp64 complex_at<cmp::cucomp64>(const std::uint64_t* in, int k) {
  return cmp::dtocomp64(fin(in, k), fin(in, k + 1));
}
// The type that cmp::real and cmp::imag return picks the put overload, so the stored precision is
// the library's own and nothing is converted here.
template <class C>
DOVIDAD_HD_INLINE void put_complex(std::uint64_t* out, int k, C z) {
  put(out, k, cmp::real(z));
  put(out, k + 1, cmp::imag(z));
}
}  // namespace detail_ops

// Expands to five operations for one complex type; TAG builds the type names, such as c128_arith,
// and #C the printed ones. Output slots step by two because each result is a pair: the eighth
// elementary function fills slots 14 and 15 of the declared 16. Adding a function means raising
// that count as well.
#define DOVIDAD_COMPLEX_OPERATIONS(C, TAG, KIND)                                                        \
  DOVIDAD_OPERATION(TAG##_arith, #C " + - * /", 4, 8, 0, KIND, strict) {                               \
    const C a = detail_ops::complex_at<C>(in, 0), b = detail_ops::complex_at<C>(in, 2);                \
    detail_ops::put_complex(out, 0, a + b);                                                             \
    detail_ops::put_complex(out, 2, a - b);                                                             \
    detail_ops::put_complex(out, 4, a * b);                                                             \
    detail_ops::put_complex(out, 6, a / b);                                                             \
  }                                                                                                     \
  DOVIDAD_OPERATION(TAG##_abs, #C " abs", 2, 1, 0, KIND, strict) {                                     \
    put(out, 0, cmp::abs(detail_ops::complex_at<C>(in, 0)));                                            \
  }                                                                                                     \
  DOVIDAD_OPERATION(TAG##_arg, #C " arg", 2, 1, 0, KIND, differs) {                                    \
    put(out, 0, cmp::arg(detail_ops::complex_at<C>(in, 0)));                                            \
  }                                                                                                     \
  DOVIDAD_OPERATION(TAG##_elementary, #C " exp log sin cos tan sinh cosh tanh", 2, 16, 0, KIND, differs) { \
    const C z = detail_ops::complex_at<C>(in, 0);                                                       \
    detail_ops::put_complex(out, 0, cmp::exp(z));                                                       \
    detail_ops::put_complex(out, 2, cmp::log(z));                                                       \
    detail_ops::put_complex(out, 4, cmp::sin(z));                                                       \
    detail_ops::put_complex(out, 6, cmp::cos(z));                                                       \
    detail_ops::put_complex(out, 8, cmp::tan(z));                                                       \
    detail_ops::put_complex(out, 10, cmp::sinh(z));                                                     \
    detail_ops::put_complex(out, 12, cmp::cosh(z));                                                     \
    detail_ops::put_complex(out, 14, cmp::tanh(z));                                                     \
  }                                                                                                     \
  DOVIDAD_OPERATION(TAG##_pow, #C " pow", 4, 2, 0, KIND, differs) {                                    \
    detail_ops::put_complex(out, 0, cmp::pow(detail_ops::complex_at<C>(in, 0), detail_ops::complex_at<C>(in, 2))); \
  }

// KIND also settles the input slots through the input_slots default, so f64 has to go with the
// type whose parts are read by din and f32 with the one read by fin.
DOVIDAD_COMPLEX_OPERATIONS(cmp::cucomp128, c128, f64)
DOVIDAD_COMPLEX_OPERATIONS(cmp::cucomp64, c64, f32)

// --- Vectors and matrices -----------------------------------------------------

namespace detail_ops {
template <class V>
DOVIDAD_HD_INLINE V vector_at(const std::uint64_t* in, int k, int n) {
  using S = decltype(V{}.x);
  V v;
  v.x = read<S>(in, k);
  v.y = read<S>(in, k + 1);
  // The size of V against its component type tells how many components it has: 24 bytes of doubles
  // means x, y and z. Branches not taken are dropped at compile time, so a two-component type
  // needs no z member. This relies on V having no padding; a three-float type padded to 16 bytes
  // would be asked for a w.
  if constexpr (sizeof(V) >= 3 * sizeof(S)) v.z = read<S>(in, k + 2);
  if constexpr (sizeof(V) >= 4 * sizeof(S)) v.w = read<S>(in, k + 3);
  (void)n;
  return v;
}
template <class V>
DOVIDAD_HD_INLINE void put_vector(std::uint64_t* out, int k, V v) {
  using S = decltype(V{}.x);
  put(out, k, v.x);
  put(out, k + 1, v.y);
  // Same size test as in vector_at, so a vector fills as many slots as it is read from.
  if constexpr (sizeof(V) >= 3 * sizeof(S)) put(out, k + 2, v.z);
  if constexpr (sizeof(V) >= 4 * sizeof(S)) put(out, k + 3, v.w);
}
// Column-major, element (i, j) from in[k + i + n * j].
template <class M, int N>
DOVIDAD_HD_INLINE M matrix_at(const std::uint64_t* in, int k) {
  M m;
  // Going through at(i, j) keeps the slot order independent of how M stores its elements. With N =
  // 3 and k = 0, element (1, 2) comes from in[7]. The reference is stripped from the type of at(0,
  // 0) because read is specialized for plain double and float.
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) m.at(i, j) = read<typename std::remove_reference<decltype(m.at(0, 0))>::type>(in, k + i + N * j);
  return m;
}
template <class M, int N>
DOVIDAD_HD_INLINE void put_matrix(std::uint64_t* out, int k, const M& m) {
  // Same order as matrix_at, shifted by k: with N = 2 and k = 1, element (0, 1) goes to out[3].
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) put(out, k + i + N * j, m.at(i, j));
}
}  // namespace detail_ops

// Expands to three operations for a vector type and its matrix type. After the two scalars in
// slots 0 and 1, vector results start at 2 and step by N; for N = 4 the last one fills slots 18 to
// 21 of the declared 22. The components b.x and b.y double as scalar operands, so scaling and
// division need no extra inputs. In the products, v is read from slots 0 to N - 1, which also hold
// the first column of m.
#define DOVIDAD_VECTOR_OPERATIONS(V, M, N, PREFIX, KIND)                                                 \
  DOVIDAD_OPERATION(PREFIX##_vector, #PREFIX "_dot _norm _normalize _proj, + - * /", 2 * N, 2 + 5 * N, 0, KIND, strict) { \
    V a = detail_ops::vector_at<V>(in, 0, N), b = detail_ops::vector_at<V>(in, N, N);                  \
    put(out, 0, PREFIX##_dot(a, b));                                                                    \
    put(out, 1, PREFIX##_norm(a));                                                                      \
    detail_ops::put_vector(out, 2, PREFIX##_normalize(a));                                              \
    detail_ops::put_vector(out, 2 + N, PREFIX##_proj(a, b));                                            \
    detail_ops::put_vector(out, 2 + 2 * N, a + b);                                                      \
    detail_ops::put_vector(out, 2 + 3 * N, a - b * b.x);                                                \
    detail_ops::put_vector(out, 2 + 4 * N, a / b.y);                                                    \
  }                                                                                                     \
  DOVIDAD_OPERATION(M##_det_inverse, #M " det, inverse", N * N, 1 + N * N, N, KIND, strict) {          \
    const M m = detail_ops::matrix_at<M, N>(in, 0);                                                     \
    put(out, 0, m.det());                                                                               \
    detail_ops::put_matrix<M, N>(out, 1, m.inverse());                                                  \
  }                                                                                                     \
  DOVIDAD_OPERATION(M##_products, #M " * vector, * matrix, transpose", N * N, N + N * N, N, KIND, strict) { \
    const M m = detail_ops::matrix_at<M, N>(in, 0);                                                     \
    const V v = detail_ops::vector_at<V>(in, 0, N);                                                     \
    detail_ops::put_vector(out, 0, m * v);                                                              \
    detail_ops::put_matrix<M, N>(out, N, m * m.transpose());                                            \
  }

// N has to match both the component count of the vector and the side of the matrix. It sets the
// slot offsets, while put_vector counts components by size, so 3 given with a four-component type
// would make neighbouring results overlap.
DOVIDAD_VECTOR_OPERATIONS(cuvect2, cumat2, 2, cuvect2, f64)
DOVIDAD_VECTOR_OPERATIONS(cuvect2f, cumat2f, 2, cuvect2f, f32)
DOVIDAD_VECTOR_OPERATIONS(cuvect3, cumat3, 3, cuvect3, f64)
DOVIDAD_VECTOR_OPERATIONS(cuvect3f, cumat3f, 3, cuvect3f, f32)
DOVIDAD_VECTOR_OPERATIONS(cuvect4, cumat4, 4, cuvect4, f64)
DOVIDAD_VECTOR_OPERATIONS(cuvect4f, cumat4f, 4, cuvect4f, f32)

DOVIDAD_OPERATION(cross_2d_3d, "cuvect2_cross, cuvect2f_cross, cuvect3_cross, cuvect3f_cross", 6, 8, 0, f64, strict) {
  put(out, 0, cuvect2_cross(cuvect2(din(in, 0), din(in, 1)), cuvect2(din(in, 2), din(in, 3))));
  // The slots of this operation hold doubles, so the float functions get them rounded here; fin
  // would pick up half of a double.
  const auto f = [in](int k) { return static_cast<float>(din(in, k)); };
  put(out, 1, static_cast<double>(cuvect2f_cross(cuvect2f(f(0), f(1)), cuvect2f(f(2), f(3)))));
  // The 2-D products use inputs 0 to 3 and the 3-D ones all six. Outputs 2 to 4 take the double
  // cross product and 5 to 7 the float one, widened exactly.
  const cuvect3 c = cuvect3_cross(detail_ops::vector_at<cuvect3>(in, 0, 3), detail_ops::vector_at<cuvect3>(in, 3, 3));
  const cuvect3f cf =
      cuvect3f_cross(cuvect3f(f(0), f(1), f(2)), cuvect3f(f(3), f(4), f(5)));
  put(out, 2, c.x);
  put(out, 3, c.y);
  put(out, 4, c.z);
  put(out, 5, static_cast<double>(cf.x));
  put(out, 6, static_cast<double>(cf.y));
  put(out, 7, static_cast<double>(cf.z));
}
DOVIDAD_OPERATION(minverse_f64, "minverse", 16, 16, 4, f64, strict) {
  detail_ops::put_matrix<cumat4, 4>(out, 0, minverse(detail_ops::matrix_at<cumat4, 4>(in, 0)));
}
DOVIDAD_OPERATION(raw2_f64, "mat2_inverse, mat2_mult", 4, 8, 2, f64, strict) {
  double a[4], p[4];
  for (int k = 0; k < 4; ++k) a[k] = din(in, k);
  // The product has to come first: mat2_inverse overwrites a, and p is meant to be the square of
  // the matrix as read. The inverse still goes to the first four outputs.
  mat2_mult(a, a, p);
  mat2_inverse(a);
  for (int k = 0; k < 4; ++k) put(out, k, a[k]);
  for (int k = 0; k < 4; ++k) put(out, 4 + k, p[k]);
}
DOVIDAD_OPERATION(raw2_f32, "mat2f_inverse, mat2f_mult", 4, 8, 2, f32, strict) {
  float a[4], p[4];
  for (int k = 0; k < 4; ++k) a[k] = fin(in, k);
  // As in raw2_f64, the product is taken while a still holds the input.
  mat2f_mult(a, a, p);
  mat2f_inverse(a);
  for (int k = 0; k < 4; ++k) put(out, k, a[k]);
  for (int k = 0; k < 4; ++k) put(out, 4 + k, p[k]);
}
DOVIDAD_OPERATION(raw3_f64, "mat3f_det, mat3f_inverse (double)", 9, 10, 3, f64, strict) {
  double a[9];
  for (int k = 0; k < 9; ++k) a[k] = din(in, k);
  // Taken before mat3f_inverse replaces a in place. In the other order, a matrix with determinant
  // 2 would report about 0.5, the determinant of its inverse.
  put(out, 0, mat3f_det(a));
  mat3f_inverse(a);
  for (int k = 0; k < 9; ++k) put(out, 1 + k, a[k]);
}
DOVIDAD_OPERATION(raw3_f32, "mat3f_det, mat3f_inverse (float)", 9, 10, 3, f32, strict) {
  float a[9];
  for (int k = 0; k < 9; ++k) a[k] = fin(in, k);
  // The float array selects the float versions of the function names that raw3_f64 calls with
  // doubles; the order matters for the same reason.
  put(out, 0, mat3f_det(a));
  mat3f_inverse(a);
  for (int k = 0; k < 9; ++k) put(out, 1 + k, a[k]);
}
DOVIDAD_OPERATION(rotations_f64, "mat2_rot_from_angle, rotmat_from_axisangle", 4, 13, 0, f64, differs) {
  double r2[4];
  // Input 0 is the angle of both rotations and inputs 1 to 3 are the axis of the 3-D one, passed
  // on as read, without normalizing it here. Outputs 0 to 3 hold the 2x2 matrix and 4 to 12 the
  // 3x3 one, 13 in all.
  mat2_rot_from_angle(din(in, 0), r2);
  for (int k = 0; k < 4; ++k) put(out, k, r2[k]);
  detail_ops::put_matrix<cumat3, 3>(out, 4, rotmat_from_axisangle(detail_ops::vector_at<cuvect3>(in, 1, 3), din(in, 0)));
}
DOVIDAD_OPERATION(rotations_f32, "mat2f_rot_from_angle, rotmat_from_axisangle (float)", 4, 13, 0, f32, differs) {
  float r2[4];
  mat2f_rot_from_angle(fin(in, 0), r2);
  for (int k = 0; k < 4; ++k) put(out, k, r2[k]);
  detail_ops::put_matrix<cumat3f, 3>(
      out, 4, rotmat_from_axisangle(detail_ops::vector_at<cuvect3f>(in, 1, 3), fin(in, 0)));
}

#undef DOVIDAD_VECTOR_OPERATIONS
#undef DOVIDAD_COMPLEX_OPERATIONS
#undef DOVIDAD_OPERATION

// The type each input slot of an operation holds.
enum class slot { f64, f32, integer };
// Follows the comparison precision, and every kind other than f32 falls to f64, integer included.
// An operation that reads its slots with iin or lin, or whose inputs differ in type from its
// outputs, therefore needs a specialization.
template <class Op>
constexpr slot input_slots = Op::compared_as == kind::f32 ? slot::f32 : slot::f64;
template <>
constexpr slot input_slots<arg_f32> = slot::f32;
template <>
constexpr slot input_slots<mod_int> = slot::integer;
template <>
constexpr slot input_slots<mod_long> = slot::integer;
template <>
constexpr slot input_slots<dpr32_sequence> = slot::integer;
// Compared as f32 because it returns floats, yet its single input is an integer seed; the default
// would store that seed as a float's bit pattern.
template <>
constexpr slot input_slots<dpr32_normal> = slot::integer;
template <>
constexpr slot input_slots<dpr64_sequence> = slot::integer;

// Operations whose float code calls fmod: exact on both sides, but the
// device's fmod is itself written with fused multiply-adds.
template <class Op>
constexpr bool uses_fmod = std::is_same<Op, mod_f32>::value || std::is_same<Op, mod_f64>::value ||
                           std::is_same<Op, hash1>::value || std::is_same<Op, hash3>::value ||
                           std::is_same<Op, hash4>::value;

// Carries the operation types in its parameter pack and holds no data; code that walks the
// operations gets them by matching on Ops. An operation defined above but left out of
// all_operations is not in that pack.
template <class... Ops>
struct operation_list {};

// The grid-stride body that runs one operation over n cases on the device.
template <class Op>
struct operation_body {
  // Empty because the cases share nothing: start and finish have no work, and each visit depends
  // only on its own row.
  struct state_type {};
  const std::uint64_t* in;
  std::uint64_t* out;
  // Number of cases, so in must cover n * max_inputs slots and out n * max_outputs.
  int n;
  DOVIDAD_HOSTDEVICE int count() const { return n; }
  DOVIDAD_HOSTDEVICE state_type start(int) const { return state_type{}; }
  // Case 2 reads from in + 32 and writes from out + 48. Slots past Op::outputs are left as they
  // were, so a comparison should stop at that count. The offsets are computed in int, which limits
  // c to 89,478,485 with 24 outputs per row.
  DOVIDAD_HOSTDEVICE void visit(state_type&, int c) const { Op::run(in + c * max_inputs, out + c * max_outputs); }
  DOVIDAD_HOSTDEVICE void finish(state_type&, int) const {}
};


using all_operations = operation_list<
    mod_f64, mod_f32, mod_int, mod_long, abs_min_max, arg_f64, arg_f32, azel_f64, azel_f32, dpr32_sequence,
    dpr32_normal, dpr64_sequence, hash1, hash3, hash4, c128_arith, c128_abs, c128_arg, c128_elementary, c128_pow,
    c64_arith, c64_abs, c64_arg, c64_elementary, c64_pow, cuvect2_vector, cumat2_det_inverse, cumat2_products,
    cuvect2f_vector, cumat2f_det_inverse, cumat2f_products, cuvect3_vector, cumat3_det_inverse, cumat3_products,
    cuvect3f_vector, cumat3f_det_inverse, cumat3f_products, cuvect4_vector, cumat4_det_inverse, cumat4_products,
    cuvect4f_vector, cumat4f_det_inverse, cumat4f_products, cross_2d_3d, minverse_f64, raw2_f64, raw2_f32, raw3_f64,
    raw3_f32, rotations_f64, rotations_f32>;

}  // namespace conformance
}  // namespace dovidad

// Device-compile probe: kernels that call the public host-and-device
// functions and instantiate the public templates for float, double and int,
// so that nvcc compiles each of them for the device even where no library
// kernel uses it. Built with warnings as errors by the device checks; it is
// compiled, never run. A host-only call reached from one of these functions
// fails the build here instead of in a user's kernel.
#include <type_traits>
#include <utility>

#include "dovidad/dovidad.hpp"
#include "../../src/conformance/operations.hpp"

namespace probe {

using namespace dovidad;

// Operators are used where the type has them, so one exerciser serves every
// vector and matrix family.
template <class T, class = void>
struct has_compound : std::false_type {};
template <class T>
struct has_compound<T, std::void_t<decltype(std::declval<T&>() += std::declval<T>()),
                                   decltype(std::declval<T&>() -= std::declval<T>())>> : std::true_type {};
template <class T, class S, class = void>
struct has_scale_assign : std::false_type {};
template <class T, class S>
struct has_scale_assign<T, S, std::void_t<decltype(std::declval<T&>() *= std::declval<S>()),
                                          decltype(std::declval<T&>() /= std::declval<S>())>> : std::true_type {};
template <class T, class = void>
struct has_product_assign : std::false_type {};
template <class T>
struct has_product_assign<T, std::void_t<decltype(std::declval<T&>() *= std::declval<T>())>> : std::true_type {};
template <class T, class = void>
struct has_negate : std::false_type {};
template <class T>
struct has_negate<T, std::void_t<decltype(-std::declval<T>())>> : std::true_type {};
template <class T, class = void>
struct has_call : std::false_type {};
template <class T>
struct has_call<T, std::void_t<decltype(std::declval<T&>()(0, 1))>> : std::true_type {};
template <class T, class = void>
struct has_data : std::false_type {};
template <class T>
struct has_data<T, std::void_t<decltype(std::declval<T&>().data())>> : std::true_type {};

// The arithmetic vectors, matrices and complex numbers share: sums,
// differences, scaling and, where the type has them, negation and the
// compound assignments.
template <class T, class S>
__device__ T exercise_linear(T a, T b, S s) {
  T c = a + b;
  c = c - a;
  c = c * s;
  c = c / s;
  if constexpr (has_negate<T>::value) c = -c;
  if constexpr (has_compound<T>::value) {
    c += a;
    c -= b;
  }
  if constexpr (has_scale_assign<T, S>::value) {
    c *= s;
    c /= s;
  }
  return c;
}

template <class V, class S>
__device__ S exercise_vector(V a, V b, S s) {
  V c = exercise_linear(a, b, s);
  const V& k = c;
  c[0] = k[1];
  return c[0];
}

template <class M, class V, class S>
__device__ S exercise_matrix(M m, V v, S s) {
  M p = exercise_linear(m, m, s);
  p = p * m;
  const V w = p * v;
  p = p.transpose();
  p = p.inverse();
  if constexpr (has_product_assign<M>::value) p *= m;
  const M& k = p;
  p[0] = k[1];
  p.at(0, 1) = k.at(1, 0);
  if constexpr (has_call<M>::value) p(1, 0) = k(0, 1);
  if constexpr (has_data<M>::value) p.data()[0] = k.data()[1];
  return p.det() + w[0];
}

template <class C, class S>
__device__ S exercise_complex(C a, C b, S s) {
  C c = exercise_linear(a, b, s);
  c = c * b;
  c = c / b;
  c = c + s;
  c = c - s;
  c = s;
  const S cs = s;
  c = cs;
  c = cmp::exp(c) + cmp::log(c) + cmp::sin(c) + cmp::cos(c) + cmp::tan(c) + cmp::sinh(c) + cmp::cosh(c) +
      cmp::tanh(c) + cmp::pow(c, a) + cmp::conj(c) + c.conj();
  const bool flags = c.isnan() || c.isinf() || c.isreal() || c.isimag() || c.iszero() || c == a || c != a ||
                     c < a || c > a || c <= a || c >= a;
  c[0] = c[1];
  return cmp::arg(c) + cmp::abs(c) + cmp::real(c) + cmp::imag(c) + c.arg() + c.mag() + (flags ? s : S(0));
}

// The buffer kernels and grid-stride bodies for each element type.
template <class T>
void instantiate_buffer_kernels(T* buf) {
  launch_grid_stride(1, 1, detail::dbuff_sum_body<T>{buf, 1, buf});
  launch_grid_stride(1, 1, detail::dbuff_minmax_body<T>{buf, 1, buf, buf});
  launch_grid_stride(1, 1, detail::dbuff_setall_body<T>{buf, 1, T(1)});
  dbuff_sum_kf<T><<<1, 1>>>(buf, 1, buf);
  dbuff_minmax_kf<T><<<1, 1>>>(buf, 1, buf, buf);
  dbuff_setall_kf<T><<<1, 1>>>(buf, 1, T(1));
}

template <class T>
__device__ T scalar_templates(T a, T b) {
  return dovidad::min(a, b) + dovidad::max(a, b);
}

__global__ void values_kf(double* d, float* f, int* i, long* l) {
  // Scalar helpers.
  d[0] = dabs(d[1]) + dovidad::fabs(d[2]) + mod(d[3], d[4]) + arg(d[5], d[6]) + argf(f[0], f[1]);
  f[2] = dovidad::fabs(f[3]) + mod(f[4], f[5]);
  i[0] = mod(i[1], i[2]) + truediv(i[3], i[4]);
  l[0] = mod(l[1], l[2]) + truediv(l[3], l[4]);
  get_azel(d[7], d[8], d[9], d[10], d[11]);
  get_azel(d[7], d[8], d[9], &d[10], &d[11]);
  get_azelf(f[6], f[7], f[8], f[9], f[10]);
  d[12] = scalar_templates(d[13], d[14]);
  f[11] = scalar_templates(f[12], f[13]);
  i[5] = scalar_templates(i[6], i[7]);

  // Generators and hashes.
  dpr32_nextseed(&i[8]);
  dpr64_nextseed(&l[5]);
  f[14] = dpr32_randf(&i[9]) + dpr32_randnf(&i[10]) + dpr64_randf(&l[6]) + fhash1d_su(f[15]) +
          fhash3d_su(f[16], f[17], f[18]) + fhash4d_su(f[19], f[20], f[21], f[22]);
  d[15] = dpr64_randd(&l[7]);

  // Complex numbers.
  d[16] = exercise_complex(cmp::dtocomp(d[17], d[18]), cmp::dtocomp(d[19], d[20]), d[21]);
  f[23] = exercise_complex(cmp::dtocomp64(f[24], f[25]), cmp::dtocomp64(f[26], f[27]), f[28]);

  // Vectors and matrices.
  const cuvect2 v2(d[22], d[23]);
  const cuvect2f v2f(f[29], f[30]);
  const cuvect3 v3(d[24], d[25], d[26]);
  const cuvect3f v3f(f[31], f[32], f[33]);
  cuvect4 v4(d[27], d[28], d[29], d[30]);
  cuvect4f v4f(f[34], f[35], f[36], f[37]);
  d[31] = exercise_vector(v2, v2, d[32]) + cuvect2_dot(v2, v2) + cuvect2_cross(v2, v2) + cuvect2_norm(v2) +
          cuvect2_normalize(v2).x + cuvect2_proj(v2, v2).y;
  f[38] = exercise_vector(v2f, v2f, f[39]) + cuvect2f_dot(v2f, v2f) + cuvect2f_cross(v2f, v2f) + cuvect2f_norm(v2f) +
          cuvect2f_normalize(v2f).x + cuvect2f_proj(v2f, v2f).y;
  d[33] = exercise_vector(v3, v3, d[34]) + cuvect3_dot(v3, v3) + cuvect3_cross(v3, v3).z + cuvect3_norm(v3) +
          cuvect3_normalize(v3).x + cuvect3_proj(v3, v3).y;
  f[40] = exercise_vector(v3f, v3f, f[41]) + cuvect3f_dot(v3f, v3f) + cuvect3f_cross(v3f, v3f).z +
          cuvect3f_norm(v3f) + cuvect3f_normalize(v3f).x + cuvect3f_proj(v3f, v3f).y;
  d[35] = exercise_vector(v4, v4, d[36]) + cuvect4_dot(v4, v4) + cuvect4_norm(v4) + cuvect4_normalize(v4).x +
          cuvect4_proj(v4, v4).w;
  f[42] = exercise_vector(v4f, v4f, f[43]) + cuvect4f_dot(v4f, v4f) + cuvect4f_norm(v4f) +
          cuvect4f_normalize(v4f).x + cuvect4f_proj(v4f, v4f).w;

  const auto* slots = reinterpret_cast<const std::uint64_t*>(d);
  const cumat2 m2 = conformance::detail_ops::matrix_at<cumat2, 2>(slots, 40);
  const cumat2f m2f = conformance::detail_ops::matrix_at<cumat2f, 2>(slots, 44);
  const cumat3 m3 = conformance::detail_ops::matrix_at<cumat3, 3>(slots, 48);
  const cumat3f m3f = conformance::detail_ops::matrix_at<cumat3f, 3>(slots, 57);
  const cumat4 m4 = conformance::detail_ops::matrix_at<cumat4, 4>(slots, 66);
  const cumat4f m4f = conformance::detail_ops::matrix_at<cumat4f, 4>(slots, 82);
  d[37] = exercise_matrix(m2, v2, d[38]) + exercise_matrix(m3, v3, d[39]) + exercise_matrix(m4, v4, d[98]) +
          cumat3_eye().det() + cumat3_zeros().det() + hodge_dual(v3).det() + hodge_dual(m3).x +
          rotmat_from_axisangle(v3, d[99]).det() + minverse(m4).det();
  f[44] = exercise_matrix(m2f, v2f, f[45]) + exercise_matrix(m3f, v3f, f[46]) + exercise_matrix(m4f, v4f, f[47]) +
          cumat3f_eye().det() + cumat3f_zeros().det() + hodge_dual(v3f).det() + hodge_dual(m3f).x +
          rotmat_from_axisangle(v3f, f[48]).det() + cumat2f_rot_from_angle(f[49]).det() + cumat2f(f).det() +
          cumat3f(f).det() + cumat4f(f).det();

  // Raw-array routines.
  mat2_copy(d + 100, d + 104);
  mat2_transpose(d + 100);
  mat2_inverse(d + 100);
  mat2_rot_from_angle(d[108], d + 104);
  mat2_mult(d + 100, d + 104, d + 110);
  d[114] = mat2_mult(d + 100, v2).x;
  mat2f_copy(f + 50, f + 54);
  mat2f_inverse(f + 50);
  mat2f_rot_from_angle(f[58], f + 54);
  mat2f_mult(f + 50, f + 54, f + 60);
  f[64] = mat2f_mult(f + 50, v2f).x;
  mat3f_transpose(d + 120);
  mat3f_transpose(f + 70);
  mat3f_copy(d + 130, d + 120);
  mat3f_copy(f + 80, f + 70);
  d[140] = mat3f_det(d + 120);
  f[90] = mat3f_det(f + 70);
  mat3f_inverse(d + 120);
  mat3f_inverse(f + 70);
  d[141] = mat3f_mult(d + 120, v3).x;
  f[91] = mat3f_mult(f + 70, v3f).x;
  mat3f_mult(d + 120, d + 130, d + 150);
  mat3f_mult(f + 70, f + 80, f + 100);
  mat3f_hodgedual(v3, d + 160);
  mat3f_hodgedual(v3f, f + 110);
  cuvect3 h3;
  cuvect3f h3f;
  mat3f_hodgedual(d + 160, h3);
  mat3f_hodgedual(f + 110, h3f);
  mat3f_rot_from_axisangle(h3, d[170], d + 171);
  mat3f_rot_from_axisangle(h3f, f[120], f + 121);

  // Arrays that kernels receive.
  cuarray<float> af;
  cuarray<int> ai;
  cuarray<double> ad;
  af = std::move(af);
  ai = std::move(ai);
  ad = std::move(ad);
  curarray<float> rf;
  curarray<int> ri;
  curarray<double> rd;
  (void)rf;
  (void)ri;
  (void)rd;
}

// The conformance operations, one kernel each, tagged for the PTX check:
//   float_only: a float operation, whose device code must hold no double
//     arithmetic. The documented exceptions compute in double on purpose:
//     cucomp64's argument (and log, pow and the elementary functions built on
//     it), argf, get_azelf and the 4-D float inverse's singularity threshold;
//     and the device's own sinf/cosf (in dpr32_randnf and the float
//     rotations) reduce huge arguments with one double multiplication.
//   fma_free: built from + - * / and sqrt only, so under
//     DOVIDAD_STRICT_DEVICE_FP its device code must hold no fused multiply-add.
template <class Op>
constexpr bool uses_double_on_purpose =
    std::is_same<Op, conformance::c64_arg>::value || std::is_same<Op, conformance::c64_elementary>::value ||
    std::is_same<Op, conformance::c64_pow>::value || std::is_same<Op, conformance::arg_f32>::value ||
    std::is_same<Op, conformance::azel_f32>::value || std::is_same<Op, conformance::cumat4f_det_inverse>::value ||
    std::is_same<Op, conformance::dpr32_normal>::value || std::is_same<Op, conformance::rotations_f32>::value;

template <class Op, bool float_only, bool fma_free>
struct tagged_body : conformance::operation_body<Op> {};

template <class Op>
void instantiate_operation() {
  constexpr bool float_only = Op::compared_as == conformance::kind::f32 && !uses_double_on_purpose<Op>;
  constexpr bool fma_free = Op::promised != conformance::promise::differs && !conformance::uses_fmod<Op>;
  launch_grid_stride(1, 1, tagged_body<Op, float_only, fma_free>{{nullptr, nullptr, 0}});
}

template <class... Ops>
void instantiate_operations(conformance::operation_list<Ops...>) {
  (instantiate_operation<Ops>(), ...);
}

}  // namespace probe

// Host entry that instantiates every kernel above; the probe is not run.
void dovidad_device_probe(double* d, float* f, int* i, long* l) {
  probe::values_kf<<<1, 1>>>(d, f, i, l);
  probe::instantiate_buffer_kernels(f);
  probe::instantiate_buffer_kernels(d);
  probe::instantiate_buffer_kernels(i);
  probe::instantiate_operations(dovidad::conformance::all_operations{});
}

// Private to the host runtime: CUDA's built-in vector types and their make_
// functions, with CUDA's sizes and alignments, so that structures shared
// between host and kernels have one layout on both backends.
#pragma once

#if !defined(DOVIDAD_HOST_RUNTIME)
#error "dovidad/hostrt/detail headers are private: include <cuda_runtime.h> or dovidad/runtime.hpp"
#endif

// Declares a vector type of N lanes of `scalar`, aligned to `align` bytes.
#define DOVIDAD_HOSTRT_VECTOR1(name, scalar, align) \
  struct alignas(align) name {                      \
    scalar x;                                       \
  };                                                \
  inline name make_##name(scalar x) { return name{x}; }
#define DOVIDAD_HOSTRT_VECTOR2(name, scalar, align) \
  struct alignas(align) name {                      \
    scalar x, y;                                    \
  };                                                \
  inline name make_##name(scalar x, scalar y) { return name{x, y}; }
#define DOVIDAD_HOSTRT_VECTOR3(name, scalar, align) \
  struct alignas(align) name {                      \
    scalar x, y, z;                                 \
  };                                                \
  inline name make_##name(scalar x, scalar y, scalar z) { return name{x, y, z}; }
#define DOVIDAD_HOSTRT_VECTOR4(name, scalar, align) \
  struct alignas(align) name {                      \
    scalar x, y, z, w;                              \
  };                                                \
  inline name make_##name(scalar x, scalar y, scalar z, scalar w) { return name{x, y, z, w}; }

// Three-lane types keep the scalar's alignment; two- and four-lane types are
// aligned to their size (double4 to 16 bytes), as in CUDA.
DOVIDAD_HOSTRT_VECTOR1(char1, signed char, 1)
DOVIDAD_HOSTRT_VECTOR2(char2, signed char, 2)
DOVIDAD_HOSTRT_VECTOR3(char3, signed char, 1)
DOVIDAD_HOSTRT_VECTOR4(char4, signed char, 4)
DOVIDAD_HOSTRT_VECTOR1(uchar1, unsigned char, 1)
DOVIDAD_HOSTRT_VECTOR2(uchar2, unsigned char, 2)
DOVIDAD_HOSTRT_VECTOR3(uchar3, unsigned char, 1)
DOVIDAD_HOSTRT_VECTOR4(uchar4, unsigned char, 4)
DOVIDAD_HOSTRT_VECTOR1(short1, short, 2)
DOVIDAD_HOSTRT_VECTOR2(short2, short, 4)
DOVIDAD_HOSTRT_VECTOR3(short3, short, 2)
DOVIDAD_HOSTRT_VECTOR4(short4, short, 8)
DOVIDAD_HOSTRT_VECTOR1(ushort1, unsigned short, 2)
DOVIDAD_HOSTRT_VECTOR2(ushort2, unsigned short, 4)
DOVIDAD_HOSTRT_VECTOR3(ushort3, unsigned short, 2)
DOVIDAD_HOSTRT_VECTOR4(ushort4, unsigned short, 8)
DOVIDAD_HOSTRT_VECTOR1(int1, int, 4)
DOVIDAD_HOSTRT_VECTOR2(int2, int, 8)
DOVIDAD_HOSTRT_VECTOR3(int3, int, 4)
DOVIDAD_HOSTRT_VECTOR4(int4, int, 16)
DOVIDAD_HOSTRT_VECTOR1(uint1, unsigned int, 4)
DOVIDAD_HOSTRT_VECTOR2(uint2, unsigned int, 8)
DOVIDAD_HOSTRT_VECTOR3(uint3, unsigned int, 4)
DOVIDAD_HOSTRT_VECTOR4(uint4, unsigned int, 16)
DOVIDAD_HOSTRT_VECTOR1(longlong1, long long, 8)
DOVIDAD_HOSTRT_VECTOR2(longlong2, long long, 16)
DOVIDAD_HOSTRT_VECTOR3(longlong3, long long, 8)
DOVIDAD_HOSTRT_VECTOR4(longlong4, long long, 16)
DOVIDAD_HOSTRT_VECTOR1(ulonglong1, unsigned long long, 8)
DOVIDAD_HOSTRT_VECTOR2(ulonglong2, unsigned long long, 16)
DOVIDAD_HOSTRT_VECTOR3(ulonglong3, unsigned long long, 8)
DOVIDAD_HOSTRT_VECTOR4(ulonglong4, unsigned long long, 16)
DOVIDAD_HOSTRT_VECTOR1(float1, float, 4)
DOVIDAD_HOSTRT_VECTOR2(float2, float, 8)
DOVIDAD_HOSTRT_VECTOR3(float3, float, 4)
DOVIDAD_HOSTRT_VECTOR4(float4, float, 16)
DOVIDAD_HOSTRT_VECTOR1(double1, double, 8)
DOVIDAD_HOSTRT_VECTOR2(double2, double, 16)
DOVIDAD_HOSTRT_VECTOR3(double3, double, 8)
DOVIDAD_HOSTRT_VECTOR4(double4, double, 16)

// The explicitly aligned four-lane 64-bit types, which have no make_
// functions in CUDA either.
struct alignas(16) longlong4_16a { long long x, y, z, w; };
struct alignas(32) longlong4_32a { long long x, y, z, w; };
struct alignas(16) ulonglong4_16a { unsigned long long x, y, z, w; };
struct alignas(32) ulonglong4_32a { unsigned long long x, y, z, w; };

#undef DOVIDAD_HOSTRT_VECTOR1
#undef DOVIDAD_HOSTRT_VECTOR2
#undef DOVIDAD_HOSTRT_VECTOR3
#undef DOVIDAD_HOSTRT_VECTOR4

struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
  constexpr operator uint3() const { return uint3{x, y, z}; }
};

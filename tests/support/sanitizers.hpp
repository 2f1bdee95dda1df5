// Which sanitizer instruments the test program: GCC names each with a macro,
// clang with a feature. Checks that instrumentation makes meaningless (real-
// time budgets, digests of a build the product does not ship) skip on these.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VT_TEST_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_TEST_ADDRESS_SANITIZED 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VT_TEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VT_TEST_THREAD_SANITIZED 1
#endif
#endif

#if defined(VT_TEST_ADDRESS_SANITIZED) || defined(VT_TEST_THREAD_SANITIZED)
#define VT_TEST_SANITIZED 1
#endif

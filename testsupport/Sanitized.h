#pragma once

// Whether this program was built with AddressSanitizer (the sanitizer configuration). Tests that
// prove bit equality over every value of a huge range walk a sample of it there: what the
// sanitizers look for (memory outside its block, undefined behaviour) is reached by the same
// paths, and the normal configuration keeps the whole range.
namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The step of a sweep over every value: 1 normally, STEP under the sanitizers.
constexpr unsigned exhaustiveStep(unsigned step) { return kSanitized ? step : 1u; }

}  // namespace testsupport

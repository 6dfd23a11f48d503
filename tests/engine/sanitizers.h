#pragma once
// Whether this build runs under AddressSanitizer, which reserves address space beyond any limit
// a test could set and slows every byte down: tests of memory limits skip, huge inputs shrink.

namespace tesselin::test {

#if defined(__SANITIZE_ADDRESS__) // g++
inline constexpr bool kSanitized = true;
#elif defined(__has_feature) // clang++
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace tesselin::test

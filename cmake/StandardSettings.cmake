# Settings linked into our own targets only, never into third-party code.
add_library(standard_settings INTERFACE)
target_compile_features(standard_settings INTERFACE cxx_std_20)
target_compile_definitions(standard_settings INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED)

add_library(standard_warnings INTERFACE)
# Once the optimiser inlines (-O3, and the sanitizer builds' -O1), g++ 12
# reports null dereferences inside Asio and libstdc++, uninitialised members
# inside std::regex and std::function, and Asio's coroutine frame allocator
# paired with the global operator delete, none of which exist; the
# development build keeps all three checks.
set(TARNWICK_OPTIMISED_BUILD
  "$<OR:$<CONFIG:Release>,$<BOOL:${TARNWICK_SANITIZE}>,$<BOOL:${TARNWICK_TSAN}>>")
target_compile_options(standard_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${TARNWICK_WERROR}>:-Werror>
  $<${TARNWICK_OPTIMISED_BUILD}:-Wno-null-dereference>
  $<${TARNWICK_OPTIMISED_BUILD}:-Wno-mismatched-new-delete>
  $<${TARNWICK_OPTIMISED_BUILD}:-Wno-maybe-uninitialized>
  # Asio's handler fences, which ThreadSanitizer cannot model; the locks and
  # atomics around them it does.
  $<$<BOOL:${TARNWICK_TSAN}>:-Wno-tsan>)

# Bounds and precondition checks inside the standard library (operator[],
# front(), iterators of empty ranges); they change no layout, so our targets
# can mix with libraries built without them.
if(TARNWICK_LIBCXX_ASSERTIONS)
  target_compile_definitions(standard_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()

if(TARNWICK_SANITIZE AND TARNWICK_TSAN)
  message(FATAL_ERROR "TARNWICK_SANITIZE and TARNWICK_TSAN cannot be combined")
endif()
if(TARNWICK_SANITIZE)
  target_compile_options(standard_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(standard_settings INTERFACE -fsanitize=address,undefined)
endif()
if(TARNWICK_TSAN)
  target_compile_options(standard_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(standard_settings INTERFACE -fsanitize=thread)
endif()

# Applied to every target of ours through tavrin_target_defaults(): warnings, and the compile-side hardening a
# distribution builds with (as dpkg-buildflags gives it), so a build of ours is the packaged one.
include(CheckCXXSourceCompiles)

# Buffer checks of glibc's string and stdio functions, which need optimisation. Left out of the sanitizer builds,
# whose checks would miss the _chk variants, and of the Mac build, whose headers turn them on themselves. A
# compiler or packager that already defines a level keeps it: another definition would only be a redefinition
# warning.
set(tavrin_fortify FALSE)
if(NOT APPLE AND NOT TAVRIN_SANITIZE AND NOT TAVRIN_TSAN AND NOT TAVRIN_FUZZ)
    set(CMAKE_REQUIRED_FLAGS -O2)
    check_cxx_source_compiles("
        #include <cstdio>
        #ifdef _FORTIFY_SOURCE
        #error already defined
        #endif
        int main() { return 0; }" TAVRIN_FORTIFY_UNSET)
    unset(CMAKE_REQUIRED_FLAGS)
    set(tavrin_fortify ${TAVRIN_FORTIFY_UNSET})
endif()
# A packager's own stack-protector choice (stronger or none) stands: ours would come after it and win.
set(tavrin_stack_protector FALSE)
if(NOT APPLE AND NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    set(tavrin_stack_protector TRUE)
endif()

function(tavrin_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat -Werror=format-security)
    if(TAVRIN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(tavrin_stack_protector)
        target_compile_options(${target} PRIVATE -fstack-protector-strong)
    endif()
    if(tavrin_fortify)
        target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
endfunction()

if(TAVRIN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TAVRIN_FUZZ)
    # Coverage for the fuzzer in every library the targets link; the targets themselves add libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TAVRIN_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

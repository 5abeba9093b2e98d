# Compiles one source of the Apple build for arm64-apple-macos13, syntax only, against the declarations in
# platform/macos/sdk-check (our own, of exactly the API the Mac sources use), libc++ and Qt's headers, and refuses it
# when it includes anything that is not one of these or is a header of another back end. Run as a test:
#   cmake -DSOURCE=<file> -DSOURCE_DIR=<tree> -DCLANG=<clang++> -DLIBCXX_DIR=<dir> -DQT_DIRS=<dir|dir...>
#         [-DEXTRA_DIRS=<dir|dir...>] -DDEPFILE=<file> -P CheckAppleSource.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required SOURCE SOURCE_DIR CLANG LIBCXX_DIR DEPFILE)
    if(NOT ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()
if(NOT EXISTS "${SOURCE}")
    message(FATAL_ERROR "${SOURCE}: listed for the Apple build but missing")
endif()

set(sdk "${SOURCE_DIR}/platform/macos/sdk-check")
execute_process(COMMAND "${CLANG}" -print-resource-dir OUTPUT_VARIABLE resource OUTPUT_STRIP_TRAILING_WHITESPACE)
set(language c++)
set(language_flags "")
if(SOURCE MATCHES "\\.mm$")
    set(language objective-c++)
    set(language_flags -fobjc-arc -fblocks)
endif()
string(REPLACE "|" ";" QT_DIRS "${QT_DIRS}")
set(qt_flags "")
foreach(dir IN LISTS QT_DIRS)
    list(APPEND qt_flags -isystem "${dir}")
endforeach()

# Headers the build makes, and folders that hold the portable libraries' headers alone.
string(REPLACE "|" ";" EXTRA_DIRS "${EXTRA_DIRS}")
set(extra_flags "")
foreach(dir IN LISTS EXTRA_DIRS)
    list(APPEND extra_flags -isystem "${dir}")
endforeach()

# Only these headers may reach a Mac source: nothing of the build machine's own C library or system.
set(allowed "${SOURCE_DIR}/" "${LIBCXX_DIR}/" "${resource}/include/")
foreach(dir IN LISTS QT_DIRS EXTRA_DIRS)
    list(APPEND allowed "${dir}/")
endforeach()
# Another back end's headers are not the Mac's, whatever they include.
set(refused "${SOURCE_DIR}/platform/linux/" "${SOURCE_DIR}/platform/sim/")

execute_process(
    COMMAND "${CLANG}" -target arm64-apple-macos13 -x ${language} -std=c++20 ${language_flags} -fsyntax-only
        -Wall -Wextra -Werror -nostdinc -nostdinc++ -isystem "${sdk}/c++" -isystem "${LIBCXX_DIR}" -isystem "${resource}/include"
        -isystem "${sdk}" ${qt_flags} ${extra_flags} -I "${SOURCE_DIR}"
        -MD -MF "${DEPFILE}" "${SOURCE}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    # The compiler's words as it wrote them (a fatal error's text would be rewrapped).
    message(NOTICE "${output}")
    message(FATAL_ERROR "${SOURCE} does not compile for arm64-apple-macos13")
endif()

file(READ "${DEPFILE}" dependencies)
string(REGEX REPLACE "\\\\\n" " " dependencies "${dependencies}")
string(REGEX REPLACE "^[^:]*:" "" dependencies "${dependencies}")
string(REGEX REPLACE "[ \t\n]+" ";" dependencies "${dependencies}")
set(strays "")
foreach(header IN LISTS dependencies)
    if(header STREQUAL "")
        continue()
    endif()
    get_filename_component(header "${header}" ABSOLUTE)
    set(ok FALSE)
    foreach(prefix IN LISTS allowed)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
            set(ok TRUE)
        endif()
    endforeach()
    foreach(prefix IN LISTS refused)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
            set(ok FALSE)
        endif()
    endforeach()
    if(NOT ok)
        string(APPEND strays "  ${header}\n")
    endif()
endforeach()
if(strays)
    message(FATAL_ERROR "${SOURCE} includes headers that are not the Mac's:\n${strays}")
endif()
message(STATUS "${SOURCE} compiles for arm64-apple-macos13")

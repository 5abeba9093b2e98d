# Fails when a source includes a header across a module boundary. Run as a test:
#   cmake -DSOURCE_DIR=<tree> -P CheckIncludeBoundaries.cmake
# Each folder may include only the roots listed for it (system headers are not checked). Back-end headers
# (platform/) are reached from the composition root alone; tools/ and tests/ may include anything.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(allowed_core "core/")
set(allowed_UmbraKit "UmbraKit/")
set(allowed_UpdateKit "UpdateKit/")
set(allowed_watchdog "watchdog/;core/")
set(allowed_Tavrin "Tavrin/;UmbraKit/;core/")
# The update framework is a library the back ends wrap behind the application's updater port.
set(allowed_platform "platform/;Tavrin/ports/;UmbraKit/ports/;core/;UpdateKit/")
# The composition root builds the back end, so it alone may name one.
set(composition_root "Tavrin/main.cpp")

set(violations "")
foreach(module core UmbraKit UpdateKit watchdog Tavrin platform)
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${module}/*.h" "${SOURCE_DIR}/${module}/*.cpp"
        "${SOURCE_DIR}/${module}/*.mm")
    foreach(source IN LISTS sources)
        set(allowed ${allowed_${module}})
        if(source IN_LIST composition_root)
            list(APPEND allowed "platform/")
        endif()
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*(include|import)[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*(include|import)[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\2" header "${line}")
            string(REGEX MATCH "^(core|UmbraKit|UpdateKit|watchdog|Tavrin|platform|tools|tests)/" root "${header}")
            if(NOT root)
                continue() # a system or third-party header
            endif()
            set(ok FALSE)
            foreach(prefix IN LISTS allowed)
                string(FIND "${header}" "${prefix}" at)
                if(at EQUAL 0)
                    set(ok TRUE)
                endif()
            endforeach()
            if(NOT ok)
                string(APPEND violations "  ${source}: ${header}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "includes across a module boundary (see docs/architecture.md):\n${violations}")
endif()
message(STATUS "include boundaries hold")

# The OS-specific source lists of a target, chosen here so that the Apple list is known on every build: the compile
# check (tests/unit/macos) reads every Apple list registered here and compiles it for arm64-apple-macos13, so a file
# added to the Mac build is checked without anyone remembering to.
#   tavrin_os_sources(<variable> APPLE <sources...> [OTHER <sources...>])
# sets <variable> to the APPLE sources on Apple and to the OTHER sources elsewhere.
function(tavrin_os_sources variable)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "APPLE;OTHER")
    tavrin_apple_checked_sources(${arg_APPLE})
    foreach(source IN LISTS arg_OTHER)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        set_property(GLOBAL APPEND PROPERTY TAVRIN_OTHER_OS_SOURCES "${path}")
    endforeach()
    if(APPLE)
        set(${variable} ${arg_APPLE} PARENT_SCOPE)
    else()
        set(${variable} ${arg_OTHER} PARENT_SCOPE)
    endif()
endfunction()

# Registers sources the Apple build compiles for the compile check; for those built on every OS (the macOS back
# end's decisions and channel) as well as through tavrin_os_sources.
function(tavrin_apple_checked_sources)
    foreach(source IN LISTS ARGN)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(path MATCHES "\\.(cpp|mm)$")
            set_property(GLOBAL APPEND PROPERTY TAVRIN_APPLE_SOURCES "${path}")
        endif()
    endforeach()
endfunction()

# Registers the sources of targets built on every OS and by the Apple build as well (core, the watchdog, the
# command-line tools, the Mac back end's portable libraries), as their own lists give them, less what another OS's
# list chose through tavrin_os_sources.
function(tavrin_apple_checked_targets)
    get_property(others GLOBAL PROPERTY TAVRIN_OTHER_OS_SOURCES)
    foreach(target IN LISTS ARGN)
        get_target_property(sources ${target} SOURCES)
        get_target_property(directory ${target} SOURCE_DIR)
        foreach(source IN LISTS sources)
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${directory}")
            # What the build generates is not in the tree; only the tree's own files are checked.
            string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" inTree)
            if(inTree EQUAL 0 AND NOT path IN_LIST others)
                tavrin_apple_checked_sources("${path}")
            endif()
        endforeach()
    endforeach()
endfunction()

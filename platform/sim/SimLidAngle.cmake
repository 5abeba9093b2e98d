# The lid-angle sensor and the modifier keys of the simulated MacBook, with the UmbraKit ports over them.
add_library(tavrin_sim_lid STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SimLidAngleDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimLidAngleDevice.h
    ${CMAKE_CURRENT_LIST_DIR}/SimLidAngleHid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimLidAngleHid.h
    ${CMAKE_CURRENT_LIST_DIR}/SimModifierKeys.h
    ${CMAKE_CURRENT_LIST_DIR}/SimModifierKeysDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimModifierKeysDevice.h
)
tavrin_target_defaults(tavrin_sim_lid)
target_include_directories(tavrin_sim_lid PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(tavrin_sim_lid PUBLIC tavrin_sim_machine umbrakit)
set_target_properties(tavrin_sim_lid PROPERTIES AUTOMOC OFF)

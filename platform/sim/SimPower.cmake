# Power sources, workspace, tools and alerts of the simulated MacBook, and the lid and power events of tavrin-sim.
add_library(tavrin_sim_power STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SimAlertsDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimLogLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimPowerEventHub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimPowerEvents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimPowerPorts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimPowerSourcesDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimToolRunner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimToolsDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimWorkspaceDevice.cpp
)
tavrin_target_defaults(tavrin_sim_power)
target_include_directories(tavrin_sim_power PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(tavrin_sim_power PUBLIC tavrin_ports tavrin_sim_machine Qt6::Core Threads::Threads)
set_target_properties(tavrin_sim_power PROPERTIES AUTOMOC OFF)

# The simulated service manager, agent launcher (launchd and launchctl) and code signature.
add_library(tavrin_sim_agent STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SimAgentLauncher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimCodeSignature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimServiceManager.cpp
)
tavrin_target_defaults(tavrin_sim_agent)
target_include_directories(tavrin_sim_agent PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(tavrin_sim_agent PUBLIC tavrin_ports tavrin_core tavrin_sim_machine)
set_target_properties(tavrin_sim_agent PROPERTIES AUTOMOC OFF)

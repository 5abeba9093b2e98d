# The build tree holds the deliverables in the layout the application expects on every OS:
#   Tavrin.app/Contents/Info.plist, Contents/MacOS/<executables>, Contents/Resources/...
set(TAVRIN_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Tavrin.app")
set(TAVRIN_BUNDLE_MACOS_DIR "${TAVRIN_BUNDLE_DIR}/Contents/MacOS")
set(TAVRIN_BUNDLE_RESOURCES_DIR "${TAVRIN_BUNDLE_DIR}/Contents/Resources")

# Places an executable target inside the bundle's Contents/MacOS.
function(tavrin_bundle_executable target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${TAVRIN_BUNDLE_MACOS_DIR}")
endfunction()

# halvint_windows_program(target): a program that runs on the player's machine
# takes even the libraries its imports need from the system folder only. The
# loader reads that from the image's load configuration, whose directory
# entry the linker cannot set, so it is set after each link.
function(halvint_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  target_link_libraries(${target} PRIVATE halvint_load_config)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/pe-load-config.sh ${CMAKE_NM} $<TARGET_FILE:${target}>
                     VERBATIM)
endfunction()

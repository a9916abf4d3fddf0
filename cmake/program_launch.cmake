# The path by which the tests start one of the programs. Natively that is the program itself.
# In a cross build run under qemu-user (CMAKE_CROSSCOMPILING_EMULATOR), a program that a test
# starts would not run on the build host, so a script of the program's name runs it under the
# emulator, passing the name it was started by on as the program's argv[0].
function(dozu_program_launch_path program out_var)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR MATCHES "qemu")
    set(${out_var} "$<TARGET_FILE:${program}>" PARENT_SCOPE)
    return()
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/emulated/${program}")
  file(GENERATE OUTPUT "${script}"
       CONTENT "#!/bin/sh\nexec ${emulator} -0 \"$0\" \"$<TARGET_FILE:${program}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(${out_var} "${script}" PARENT_SCOPE)
endfunction()

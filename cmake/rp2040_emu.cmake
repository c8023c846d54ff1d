# The RP2040 emulator the board image is tested in, set up inside this build tree (emu/): its
# harness and stand-in boot ROM are copied from the project's shared test beds, which stay
# read-only, and its one npm package is installed with `npm ci` from the lock file.
set(KELPIE_RP2040EMU_SOURCE "" CACHE PATH "The RP2040 emulator test bed (found beside the tree)")
if(NOT KELPIE_RP2040EMU_SOURCE)
    foreach(dir ${CMAKE_SOURCE_DIR}/../shared/tools/rp2040emu
                ${CMAKE_SOURCE_DIR}/../../shared/tools/rp2040emu)
        if(EXISTS ${dir}/package-lock.json)
            get_filename_component(KELPIE_RP2040EMU_SOURCE ${dir} ABSOLUTE)
            break()
        endif()
    endforeach()
endif()
if(NOT KELPIE_RP2040EMU_SOURCE)
    message(STATUS "RP2040 emulator not found: the image's tests will not run")
    return()
endif()
find_program(NPM npm REQUIRED)
set(emu ${CMAKE_BINARY_DIR}/emu)
file(GLOB emu_inputs ${KELPIE_RP2040EMU_SOURCE}/harness/*.js ${KELPIE_RP2040EMU_SOURCE}/rom/*)
add_custom_command(OUTPUT ${emu}/build/minirom.bin ${emu}/node_modules/.package-lock.json
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${emu}/harness ${emu}/rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${emu}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KELPIE_RP2040EMU_SOURCE}/harness ${emu}/harness
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KELPIE_RP2040EMU_SOURCE}/rom ${emu}/rom
    COMMAND ${CMAKE_COMMAND} -E copy ${KELPIE_RP2040EMU_SOURCE}/package.json
            ${KELPIE_RP2040EMU_SOURCE}/package-lock.json ${KELPIE_RP2040EMU_SOURCE}/Makefile ${emu}
    COMMAND chmod -R u+w ${emu}
    COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND make -s
    WORKING_DIRECTORY ${emu}
    DEPENDS ${emu_inputs} ${KELPIE_RP2040EMU_SOURCE}/package-lock.json
    COMMENT "RP2040 emulator (npm ci)")
add_custom_target(rp2040_emu ALL DEPENDS ${emu}/build/minirom.bin)

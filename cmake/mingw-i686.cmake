# Cross build for 32-bit Windows with Debian's i686 mingw-w64 tools: the driver files the port
# driver loads and the utility's program file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORVO_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${ORVO_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ORVO_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER  ${ORVO_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL      ${ORVO_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP      ${ORVO_MINGW_PREFIX}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

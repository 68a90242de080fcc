# Compiles the Windows resource script with mingw-w64's windres and checks
# what a Windows build would carry: the version block, icon group 32512 in
# en-US with six images in order, and the Common Controls 6 manifest.
# cmake -DWINDRES=... -DPACKAGING=<dir> -DOUT=<dir> -P check_windows_resources.cmake

file(MAKE_DIRECTORY ${OUT})
# windres preprocesses with the mingw compiler unless told otherwise; the
# host's cpp does the same job and is always present where we build.
set(pre --preprocessor=cpp --preprocessor-arg=-P)
execute_process(
  COMMAND ${WINDRES} ${pre} -i tovrin-sync-ai.rc -O res -o ${OUT}/tovrin-sync-ai.res
  WORKING_DIRECTORY ${PACKAGING}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres failed: ${err}")
endif()
# Decompile the binary resources back to text to read what they hold.
execute_process(
  COMMAND ${WINDRES} -i ${OUT}/tovrin-sync-ai.res -O rc
  OUTPUT_VARIABLE rc_text RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres could not read its own output: ${err}")
endif()

set(expected
  " FILEVERSION 0, 7, 6, 0\n"
  " PRODUCTVERSION 0, 7, 6, 0\n"
  " FILEOS 0x40004\n"
  " FILETYPE 0x1\n"
  "BLOCK \"000004B0\""
  "VALUE \"CompanyName\", \"Marwend\""
  "VALUE \"FileDescription\", \"Tovrin Sync AI\""
  "VALUE \"ProductName\", \"Tovrin Sync AI\""
  "VALUE \"FileVersion\", \"0.1.0\""
  "VALUE \"ProductVersion\", \"0.1.0\""
  "VALUE \"Translation\", 0x0, 1200"
  "32512 14 /* RT_GROUP_ICON */"
  "Has 6 elements"
  "1 24 /* RT_MANIFEST */"
  "Microsoft.Windows.Common-Controls"
  "version=\"\"6.0.0.0\"\""
)
foreach(text IN LISTS expected)
  string(FIND "${rc_text}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "compiled resources lack: ${text}")
  endif()
endforeach()

# The icon group in en-US (language 9, sublanguage 1), images 32, 16, 24, 48, 64, 256 (0).
string(FIND "${rc_text}" "32512 14" group_at)
string(SUBSTRING "${rc_text}" 0 ${group_at} before_group)
string(FIND "${before_group}" "LANGUAGE 9, 1" lang_at REVERSE)
if(lang_at EQUAL -1)
  message(FATAL_ERROR "icon group 32512 is not in language 1033")
endif()
string(SUBSTRING "${rc_text}" ${group_at} -1 group_text)
string(REGEX MATCHALL "\"\\\\[0-7][0-7][0-7]\\\\[0-7][0-7][0-7]\\\\000\\\\000\", 1, 32" sizes "${group_text}")
set(order "\"\\040\\040;\"\\020\\020;\"\\030\\030;\"\\060\\060;\"\\100\\100;\"\\000\\000")
set(found "")
foreach(s IN LISTS sizes)
  string(SUBSTRING "${s}" 0 9 prefix)
  list(APPEND found "${prefix}")
endforeach()
if(NOT found STREQUAL order)
  message(FATAL_ERROR "icon group images are not 32, 16, 24, 48, 64, 256 at 32 bits: ${found}")
endif()
message(STATUS "Windows resources OK")

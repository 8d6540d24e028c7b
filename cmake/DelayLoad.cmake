# Delay-loaded system DLLs. A DLL a program imports is looked for in the
# program's own folder first, before the system folder, unless it is one of
# Windows' known DLLs: a DLL of that name beside the program (say in the
# Downloads folder it was unpacked into) would be loaded instead. The DLLs
# below are not known DLLs, so the programs import them delay-loaded: each is
# loaded at its first call, after main has limited the search to the system
# folder (os/process/dll_search.hpp).
#
# orvan_delay_import(TARGET dll) makes the IMPORTED library TARGET, a delay
# import library for dll.dll (from mingw-w64's own import library's exports).
# A program links it before the runtime's delay-load helper, delayimp.
function(orvan_delay_import target dll)
  find_library(orvan_import_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
  execute_process(COMMAND "${CMAKE_NM}" --defined-only -g "${orvan_import_${dll}}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_NM} can't read ${orvan_import_${dll}}")
  endif()
  # The functions' thunks (T); their __imp_ pointers come with them.
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" thunks "${symbols}")
  set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(thunk IN LISTS thunks)
    string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${thunk}")
    string(APPEND def "${name}\n")
  endforeach()
  set(folder "${CMAKE_BINARY_DIR}/delay-import")
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${folder}/${dll}.def" "${def}")
  set(library "${folder}/lib${dll}_delay.a")
  execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def "${folder}/${dll}.def" --dllname "${dll}.dll"
                          --output-delaylib "${library}"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} can't make the delay import library of ${dll}.dll: ${errors}")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${library}")
endfunction()

# qm_debian_owner(<dpkg-query> <library> <out>): the Debian package that
# ships a library file, or "" when dpkg knows none. dpkg knows a file only by
# the path its package ships it at: the library may have been found through
# a symbolic link (libname.so.N, or /lib on a merged-/usr system), so it is
# asked for by the path found and by the real one, each with and without /usr.
function(qm_debian_owner dpkg_query library out)
  file(REAL_PATH ${library} real)
  set(package)
  foreach(path ${library} ${real})
    string(REGEX REPLACE "^/usr/" "/" bare ${path})
    foreach(candidate ${path} ${bare} /usr${bare})
      if(dpkg_query AND NOT package)
        execute_process(COMMAND ${dpkg_query} -S ${candidate}
          OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0)
          string(REGEX MATCH "^[^:,]+" package "${found}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${package}" PARENT_SCOPE)
endfunction()

# cmake -DWORK=<scratch folder> -P debian_owner_test.cmake
# qm_debian_owner against a stand-in for dpkg-query that knows a library by
# one path only, for a library found through a symbolic link to it.
include(${CMAKE_CURRENT_LIST_DIR}/debian_owner.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/lib)
file(REAL_PATH ${WORK} WORK)
file(WRITE ${WORK}/lib/libdemo.so.1.2.3 "")
file(CREATE_LINK libdemo.so.1.2.3 ${WORK}/lib/libdemo.so.1 SYMBOLIC)
file(WRITE ${WORK}/dpkg-query [=[#!/bin/sh
# dpkg-query -S PATH, knowing only the path in the file "known" beside it.
[ "$1" = -S ] && [ "$2" = "$(cat "$(dirname "$0")/known")" ] || exit 1
echo "libdemo1:amd64: $2"
]=])
file(CHMOD ${WORK}/dpkg-query PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(failures)
# dpkg's path, and the package found for the library at its link.
foreach(known_want "${WORK}/lib/libdemo.so.1.2.3=libdemo1" "${WORK}/lib/libdemo.so.1=libdemo1"
                   "/lib/libdemo.so.1=")
  string(REGEX REPLACE "=.*" "" known "${known_want}")
  string(REGEX REPLACE "^[^=]*=" "" want "${known_want}")
  file(WRITE ${WORK}/known ${known})
  qm_debian_owner(${WORK}/dpkg-query ${WORK}/lib/libdemo.so.1 package)
  if(NOT "${package}" STREQUAL "${want}")
    list(APPEND failures "dpkg knowing ${known}: got \"${package}\", want \"${want}\"")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()

# Static linking of the native dependencies, for a wheel that installs
# anywhere: every imported dependency target (OpenSSL, zlib and the
# pkg-config ones: PCRE2, ICU, libdeflate) is pointed at the static archive
# that sits beside its shared library. The archives' symbols stay hidden
# inside the module (bindings/CMakeLists.txt links it with --exclude-libs,ALL).
#
# Abseil and Boost stay shared: Debian's abseil archives are not
# position-independent (raw_hash_set.cc uses local-exec thread-local
# storage), and Boost.JSON's archive has a non-PIC relocation against
# libstdc++ (R_X86_64_PC32 to std::bad_alloc's vtable), so neither can go
# into a shared object. `auditwheel repair` bundles those few small libraries
# into the wheel instead (scripts/run.sh wheel).

# The static archive beside the shared library `path`, or `path` itself when
# it is not a shared library or has no archive beside it.
function(_pendrel_static_sibling path out)
  set(result "${path}")
  if(path MATCHES "^(/.+)\\.so(\\.[0-9.]+)?$")
    if(EXISTS "${CMAKE_MATCH_1}.a")
      set(result "${CMAKE_MATCH_1}.a")
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Rewrites every imported target of this directory to its static archives and
# adds the system libraries the archives need (dlopen in OpenSSL, threads).
function(pendrel_use_static_archives)
  get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS targets)
    if(target MATCHES "^(absl|Boost)::" OR target STREQUAL "PkgConfig::ICU")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
      set(properties IMPORTED_LOCATION)
      if(configurations)
        foreach(configuration IN LISTS configurations)
          list(APPEND properties IMPORTED_LOCATION_${configuration})
        endforeach()
      endif()
      foreach(property IN LISTS properties)
        get_target_property(location ${target} ${property})
        if(location)
          _pendrel_static_sibling("${location}" static_location)
          set_target_properties(${target} PROPERTIES ${property} "${static_location}")
        endif()
      endforeach()
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
      set(static_links)
      foreach(link IN LISTS links)
        _pendrel_static_sibling("${link}" static_link)
        list(APPEND static_links "${static_link}")
      endforeach()
      set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${static_links}")
    endif()
  endforeach()
endfunction()

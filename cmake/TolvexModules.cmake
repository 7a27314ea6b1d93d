# The layers of src/, as the build enforces them.
#
# Each module (a folder of src/) is a library of its own, and each compiles against an include root
# of its own: a folder in the build tree, include-roots/<module>/, that holds links to the folders of
# the modules it may use and to nothing else. An include of any other module's header names a file
# that is not there, and the compiler stops ("No such file or directory"). The modules are declared
# in src/modules.cmake, each after the ones it uses, so the layers cannot form a cycle.
#
#   tolvex_module(NAME FOLDER [USES module...] [IMPLEMENTS module...] [LIBS target...] [WEB_ONLY])
#
# USES: the modules whose headers it includes and whose code it links (their own uses come along:
# a module may include what the modules it uses include). IMPLEMENTS: a module whose declared
# services this one defines (the engine declares HTTP, the TCP probe and the store's files; os/
# defines them with the system's libraries, platform/web/ with the browser's): it may include that
# module's headers, and that module links it, so a program that links the engine gets the services.
# LIBS: the system libraries it links. WEB_ONLY: built into the page only.
#
# The desktop build makes the library tolvex_<NAME>, whose users get its include root. The web
# build (web/web.cmake) has one program and no libraries: there the root is set on each module's
# source files, so the page's own files are held to the same layers.

set(TOLVEX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# The modules `modules` may include: each with everything it may include.
function(tolvex_module_closure out)
    set(all "")
    foreach(m IN LISTS ARGN)
        get_property(known GLOBAL PROPERTY TOLVEX_MODULE_${m}_CLOSURE SET)
        if(NOT known)
            message(FATAL_ERROR "No module ${m} is declared before its use")
        endif()
        get_property(closure GLOBAL PROPERTY TOLVEX_MODULE_${m}_CLOSURE)
        list(APPEND all ${closure})
    endforeach()
    list(REMOVE_DUPLICATES all)
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# Makes include-roots/NAME with links to the folders of the modules given and of all they may
# include; sets `out` to it. Made anew at every configuration, so a use taken away is gone.
function(tolvex_include_root name out)
    tolvex_module_closure(modules ${ARGN})
    set(root ${TOLVEX_INCLUDE_ROOTS}/${name})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(m IN LISTS modules)
        get_property(folder GLOBAL PROPERTY TOLVEX_MODULE_${m}_FOLDER)
        cmake_path(GET folder PARENT_PATH parent)
        file(MAKE_DIRECTORY ${root}/${parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

function(tolvex_module name folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WEB_ONLY" "" "USES;IMPLEMENTS;LIBS")
    tolvex_module_closure(closure ${arg_USES} ${arg_IMPLEMENTS})
    set_property(GLOBAL PROPERTY TOLVEX_MODULE_${name}_FOLDER ${folder})
    set_property(GLOBAL PROPERTY TOLVEX_MODULE_${name}_CLOSURE ${name} ${closure})
    set_property(GLOBAL APPEND PROPERTY TOLVEX_MODULES ${name})
    if(arg_WEB_ONLY AND NOT EMSCRIPTEN)
        return()
    endif()
    tolvex_include_root(${name} root ${name})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    if(EMSCRIPTEN)
        set_source_files_properties(${sources} PROPERTIES INCLUDE_DIRECTORIES ${root})
        set_property(GLOBAL APPEND PROPERTY TOLVEX_WEB_MODULE_SOURCES ${sources})
        return()
    endif()
    add_library(tolvex_${name} STATIC ${sources})
    target_include_directories(tolvex_${name} PUBLIC ${root})
    list(TRANSFORM arg_USES PREPEND tolvex_)
    target_link_libraries(tolvex_${name} PUBLIC ${arg_USES} ${arg_LIBS})
    foreach(m IN LISTS arg_IMPLEMENTS)
        # Only the code: the implemented module must not see this one's headers.
        target_link_libraries(tolvex_${m} PRIVATE $<LINK_ONLY:tolvex_${name}>)
    endforeach()
    tolvex_warnings(tolvex_${name})
endfunction()

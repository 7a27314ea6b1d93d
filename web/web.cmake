# The game for a browser tab: the same sources as the desktop build, with the web's own pieces in
# place of libcurl, TCP probing, fontconfig and the desktop window loop.
set(TOLVEX_WEB_DEPS "" CACHE PATH "Prefix of the libraries built by scripts/web-deps.sh")
if(NOT EXISTS "${TOLVEX_WEB_DEPS}/lib/libSDL2.a")
    message(FATAL_ERROR "TOLVEX_WEB_DEPS must name the folder scripts/web-deps.sh printed")
endif()

# Every module of src/modules.cmake, each source held to its module's include root as on the desktop.
include(${CMAKE_SOURCE_DIR}/src/modules.cmake)
get_property(TOLVEX_WEB_SOURCES GLOBAL PROPERTY TOLVEX_WEB_MODULE_SOURCES)
set(src ${CMAKE_SOURCE_DIR}/src)
list(REMOVE_ITEM TOLVEX_WEB_SOURCES ${src}/platform/os/curl_http.cpp ${src}/platform/os/net_probe.cpp
     ${src}/platform/sdl/window.cpp ${src}/platform/os/system_fonts.cpp)
# main.cpp puts every module together.
get_property(every_module GLOBAL PROPERTY TOLVEX_MODULES)
tolvex_include_root(main main_root ${every_module})
set_source_files_properties(${src}/main.cpp PROPERTIES INCLUDE_DIRECTORIES ${main_root})

# nlohmann's JSON is header-only: Debian's headers, without the rest of the system's include folder.
set(json_dir ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${json_dir})
file(CREATE_LINK /usr/include/nlohmann ${json_dir}/nlohmann SYMBOLIC)

# SDL's sound and timers call two of emscripten's JavaScript helpers that this emscripten only
# includes when asked (named in a file: a "$" does not survive CMake and ninja quoting).
file(WRITE ${CMAKE_BINARY_DIR}/library-funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")

set(deps ${TOLVEX_WEB_DEPS})
# The game's code, compiled once for the shipped page and the benchmarks' page.
add_library(tolvex_web_code OBJECT ${TOLVEX_WEB_SOURCES} ${src}/main.cpp)
# The desktop's warnings, in clang's words; not errors, as clang and gcc disagree on a few.
set(TOLVEX_WEB_WARNINGS -Wall -Wextra -Wpedantic -Wshadow-uncaptured-local -Wnon-virtual-dtor -Wold-style-cast
                        -Woverloaded-virtual -Wno-missing-field-initializers)
# -O2: -Oz takes 3 % off the WebAssembly's brotli size (724 to 700 KB) and doubles the run's step
# in the page (docs/performance.md, "The code's size").
set(TOLVEX_WEB_OPT -O2 CACHE STRING "The web build's optimisation, compile and link")
target_compile_options(tolvex_web_code PUBLIC ${TOLVEX_WEB_WARNINGS} ${TOLVEX_WEB_OPT})
# Only the libraries' headers here: each source gets the include root of its module.
target_include_directories(tolvex_web_code PUBLIC ${json_dir})
target_include_directories(tolvex_web_code SYSTEM PUBLIC ${deps}/include ${deps}/include/SDL2)
# In the page the assets lie at the root of its file system, beside the program.
target_compile_definitions(tolvex_web_code PRIVATE TOLVEX_VERSION="${PROJECT_VERSION}" TOLVEX_ASSETS_FROM_BIN=".")

# The page's lighter copies of the art, sound and fonts, made again when any of them changes.
set(web_assets ${CMAKE_BINARY_DIR}/assets)
file(GLOB_RECURSE TOLVEX_WEB_ASSETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/images/* ${CMAKE_SOURCE_DIR}/media/*)
add_custom_command(OUTPUT ${web_assets}.stamp
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-assets.sh ${web_assets}
    COMMAND ${CMAKE_COMMAND} -E touch ${web_assets}.stamp
    DEPENDS ${TOLVEX_WEB_ASSETS} ${CMAKE_SOURCE_DIR}/scripts/web-assets.sh
    COMMENT "The page's copies of the art, sound and fonts")
add_custom_target(web_assets DEPENDS ${web_assets}.stamp)
set(fonts /usr/share/fonts/truetype/dejavu)
file(GLOB TOLVEX_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/site/*)

# A site: the program `target` (tolvex.js, its WebAssembly and its first data package), the second
# package and the page around the game, in `site`. Made for all unless EXCLUDE_FROM_ALL is given.
function(tolvex_web_site target site)
    cmake_parse_arguments(PARSE_ARGV 2 arg "EXCLUDE_FROM_ALL" "" "")
    set(all ALL)
    if(arg_EXCLUDE_FROM_ALL)
        set(all "")
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_link_libraries(${target} PRIVATE tolvex_web_code)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} OUTPUT_NAME tolvex SUFFIX ".js")
    # The libraries by path: a -lSDL2_mixer would be taken for a request for emscripten's own port.
    target_link_libraries(${target} PRIVATE
        ${deps}/lib/libSDL2_mixer.a ${deps}/lib/libSDL2_ttf.a ${deps}/lib/libSDL2_image.a ${deps}/lib/libSDL2.a
        ${deps}/lib/libfreetype.a ${deps}/lib/libpng16.a ${deps}/lib/libwebp.a ${deps}/lib/libz.a)
    add_dependencies(${target} web_assets)
    # The data file is made at the link: changed assets link again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${web_assets}.stamp)
    target_link_options(${target} PRIVATE
        ${TOLVEX_WEB_OPT} -sERROR_ON_UNDEFINED_SYMBOLS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js -lGL
        -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-funcs.json
        "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"IDBFS\",\"ccall\",\"UTF8ToString\",\"addRunDependency\",\"removeRunDependency\"]"
        "-sEXPORTED_FUNCTIONS=[\"_main\",\"_malloc\",\"_free\"]"
        "SHELL:--preload-file ${web_assets}/images@/images"
        "SHELL:--preload-file ${web_assets}/media@/media"
        "SHELL:--preload-file ${web_assets}/fonts/DejaVuSans.ttf@${fonts}/DejaVuSans.ttf"
        "SHELL:--preload-file ${web_assets}/fonts/DejaVuSans-Bold.ttf@${fonts}/DejaVuSans-Bold.ttf")
    # The rest of the files, a package of its own that the page fetches once the menu shows and
    # mounts when it has come whole: tolvex-rest.data and the script that mounts it, tolvex-rest.js.
    add_custom_command(OUTPUT ${site}/tolvex-rest.data ${site}/tolvex-rest.js
        COMMAND ${CMAKE_COMMAND} -E make_directory ${site}
        COMMAND ${CMAKE_COMMAND} -E chdir ${site} /usr/share/emscripten/tools/file_packager tolvex-rest.data
                --preload ${web_assets}/rest@/ --js-output=tolvex-rest.js
        DEPENDS ${web_assets}.stamp
        COMMENT "The page's second package in ${site}: the run's art, the effects, the music")
    add_custom_target(${target}_rest ${all} DEPENDS ${site}/tolvex-rest.data ${site}/tolvex-rest.js)
    # The page around the game.
    add_custom_target(${target}_page ${all}
        COMMAND ${CMAKE_COMMAND} -E copy ${TOLVEX_PAGE_FILES} ${site}
        DEPENDS ${TOLVEX_PAGE_FILES} ${target} ${target}_rest
        COMMENT "The page around the game in ${site}")
endfunction()

# The shipped page: the game and nothing else.
add_executable(tolvex)
tolvex_web_site(tolvex ${CMAKE_BINARY_DIR}/site)
add_custom_target(site DEPENDS tolvex_page)

# The benchmarks' page (scripts/build-web.sh BUILD bench-site, `make bench-web`): the same page with
# the exports bench/web/step.js and glide.js time the run through (never called by the game), set
# up by the same world as the desktop's benchmarks of the run. Never shipped, and not built by
# `make web`.
set(bench_sources ${CMAKE_SOURCE_DIR}/bench/web/step_bench.cpp ${CMAKE_SOURCE_DIR}/bench/web/glide_bench.cpp)
add_executable(tolvex_bench_page ${bench_sources})
target_include_directories(tolvex_bench_page PRIVATE ${main_root} ${CMAKE_SOURCE_DIR}/bench)
tolvex_web_site(tolvex_bench_page ${CMAKE_BINARY_DIR}/bench-site EXCLUDE_FROM_ALL)
add_custom_target(bench_site DEPENDS tolvex_bench_page_page)

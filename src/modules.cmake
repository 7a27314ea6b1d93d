# The modules of src/ and what each may use, bottom to top (cmake/TolvexModules.cmake says how the
# build holds them to it). To let a module use another, add it here; a module may only use modules
# declared above it.
#
#             module      folder             may use                          system libraries
# The engine: display tree, clock, scenes, input routing, store, reachability; the services it needs
# from the system (HTTP, the TCP probe, the store's files) are declared here and defined below it.
tolvex_module(engine      platform/engine                                     LIBS nlohmann_json::nlohmann_json
                                                                                   Threads::Threads)
# The system's services: libcurl, POSIX sockets and files, fontconfig, the data folder, links.
tolvex_module(os          platform/os        IMPLEMENTS engine                LIBS CURL::libcurl Threads::Threads
                                                                                   PkgConfig::FONTCONFIG)
# The SDL backend: window loop, renderer, fonts, image sizes, mixer audio, input.
tolvex_module(sdl         platform/sdl       USES engine os                   LIBS ${TOLVEX_SDL_LIBS})
# What the driver's dump and the page's test hook print of the platform, and the services' records.
tolvex_module(dump        platform/dump      USES engine)
# The headless backend and its script driver (SDL's renderer, fonts and decoders, no window).
tolvex_module(headless    platform/headless  USES engine os sdl dump)
# The page's pieces of the SDL backend (emscripten), in place of libcurl, the probe and fontconfig.
tolvex_module(web         platform/web       USES engine sdl dump IMPLEMENTS os WEB_ONLY)
# The game, on the engine alone.
tolvex_module(app         app                USES engine)
tolvex_module(run         run                USES app)
# Recorded runs: recording them and playing one again.
tolvex_module(replay      replay             USES run)
tolvex_module(autoplay    autoplay           USES run)
# The world competition online: the score exchange, the boards (a row's proven run is watched), the
# player's details, tickets and proofs.
tolvex_module(competition competition        USES app replay                  LIBS ZLIB::ZLIB)
# The menus and the screens around a run.
tolvex_module(screens     screens            USES app)
tolvex_module(shop        shop               USES app)
# The list of scenes by name: every screen module.
tolvex_module(registry    registry           USES run screens shop competition)
# A recorded run verified on a game of its own, with every scene (the score service's proofs).
tolvex_module(verify      verify             USES replay registry)

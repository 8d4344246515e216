# What `cmake --install` puts where, the man pages, and the two Debian packages (cpack -G DEB):
#   duskhollow-operator  publish, brandsmith, packwriter, their man pages, the unbranded launcher
#                        that brandsmith starts from (share/duskhollow/launcher) and the server
#                        files (share/duskhollow/server)
#   duskhollow-launcher  the player's launcher (lib/duskhollow) and the `duskhollow` command that
#                        runs it from the player's own game folder
# Nothing that only the build or the tests use is installed.
include(GNUInstallDirs)
set(DUSK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/duskhollow)

# Operator's tools.
install(TARGETS publish brandsmith packwriter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT operator)
# The launcher's resources are appended after linking: copied byte for byte, never relinked.
install(PROGRAMS $<TARGET_FILE:duskhollow-launcher> DESTINATION ${DUSK_SHARE_DIR}/launcher
        COMPONENT operator)
install(FILES server/download.php server/router.php server/README.md
        DESTINATION ${DUSK_SHARE_DIR}/server COMPONENT operator)
install(PROGRAMS server/serve.sh server/serve-nginx.sh server/render-config.sh
        DESTINATION ${DUSK_SHARE_DIR}/server
        COMPONENT operator)
install(DIRECTORY server/nginx server/php-fpm DESTINATION ${DUSK_SHARE_DIR}/server
        COMPONENT operator)

# Man pages made from the tools' own --help (one text to maintain); not when cross-compiling,
# where the tools cannot run.
if(NOT CMAKE_CROSSCOMPILING)
  set(man_pages)
  foreach(page "publish|updates a game's update site from its folder"
               "brandsmith|brands a built launcher for one deployment")
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 tool)
    list(GET page 1 summary)
    set(out ${CMAKE_BINARY_DIR}/man/${tool}.1)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/man-page.sh $<TARGET_FILE:${tool}> ${tool}
              ${summary} ${out}
      DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/man-page.sh
              ${PROJECT_SOURCE_DIR}/cmake/help-to-man.awk
      COMMENT "Writing the man page of ${tool}"
      VERBATIM)
    list(APPEND man_pages ${out})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT operator)
endif()

# The player's launcher: a branded build when DUSK_PLAYER_LAUNCHER names one at install (or
# packaging) time, else this build's unbranded launcher.
install(CODE "set(DUSK_BUILT_LAUNCHER \"$<TARGET_FILE:duskhollow-launcher>\")" COMPONENT launcher)
install(CODE [[
  set(player "$ENV{DUSK_PLAYER_LAUNCHER}")
  if(NOT player)
    set(player "${DUSK_BUILT_LAUNCHER}")
    message(STATUS "The player's launcher is this build's, unbranded "
                   "(DUSK_PLAYER_LAUNCHER=FILE packages a branded one)")
  elseif(NOT EXISTS "${player}")
    message(FATAL_ERROR "DUSK_PLAYER_LAUNCHER: ${player} does not exist")
  endif()
  file(INSTALL "${player}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/duskhollow"
       RENAME duskhollow-launcher
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
]] COMPONENT launcher)
install(PROGRAMS packaging/duskhollow DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)

# Debian packages; dpkg-shlibdeps finds the libraries' packages. PHP runs the server files, which
# no library scan can see.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duskhollow)
set(CPACK_PACKAGE_VENDOR "Duskhollow")
set(CPACK_PACKAGE_CONTACT "Duskhollow operators <operators@duskhollow.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game-client updater and launcher")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL operator launcher)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_OPERATOR_PACKAGE_NAME duskhollow-operator)
set(CPACK_DEBIAN_OPERATOR_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_OPERATOR_PACKAGE_DEPENDS "php-cli, php-bz2")
set(CPACK_DEBIAN_OPERATOR_PACKAGE_RECOMMENDS "nginx-light | nginx, php-fpm")
# openssl makes list keys; nsis makes the Windows setup program (brandsmith --installer);
# osslsigncode signs the Windows launcher and setup.
set(CPACK_DEBIAN_OPERATOR_PACKAGE_SUGGESTS "openssl, nsis, osslsigncode")
set(CPACK_DEBIAN_OPERATOR_DESCRIPTION "Duskhollow operator's kit: publisher, brandsmith, server files
Publishes a game folder as an update site, brands the launcher for a server without a compiler,
and holds the batch endpoint (download.php) with nginx and PHP-FPM templates.")
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME duskhollow-launcher)
set(CPACK_DEBIAN_LAUNCHER_DESCRIPTION "Duskhollow game launcher
Brings the game's files up to date from its update server and starts the game. Run duskhollow:
the game is installed in the player's own folder.")
include(CPack)

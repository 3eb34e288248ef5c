# The web client: npm builds frontend/ into frontend/dist, and the embedgen tool
# compiles that tree into the executable (auralcrate_webassets).
#
# npm ci runs when package.json or package-lock.json changed, npm run build when
# a source of the client changed; the embedded source is regenerated when the
# build ran or a file of dist changed, appeared or disappeared (the list file),
# and rewritten only when its text changed.
option(AURALCRATE_WEB_BUILD "Build the web client with npm before embedding it" ON)

set(WEB_DIR "${CMAKE_SOURCE_DIR}/frontend")
set(WEB_DIST "${WEB_DIR}/dist")
set(WEB_NPM bash "${CMAKE_SOURCE_DIR}/scripts/npm.sh")
set(WEB_NODE bash "${CMAKE_SOURCE_DIR}/scripts/with-node.sh" node)
set(WEB_STAMPS "${CMAKE_BINARY_DIR}/webclient")
file(MAKE_DIRECTORY "${WEB_STAMPS}")

add_executable(embedgen "${CMAKE_SOURCE_DIR}/tools/embedgen/embedgen.cpp")

set(WEB_BUILD_STAMP "")
if(AURALCRATE_WEB_BUILD)
  set(WEB_CI_STAMP "${WEB_STAMPS}/npm-ci.stamp")
  add_custom_command(OUTPUT "${WEB_CI_STAMP}"
    COMMAND ${WEB_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch "${WEB_CI_STAMP}"
    DEPENDS "${WEB_DIR}/package.json" "${WEB_DIR}/package-lock.json"
    WORKING_DIRECTORY "${WEB_DIR}"
    COMMENT "Installing the web client's packages (npm ci)" VERBATIM)

  file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS "${WEB_DIR}/src/*" "${WEB_DIR}/public/*")
  set(WEB_BUILD_STAMP "${WEB_STAMPS}/build.stamp")
  add_custom_command(OUTPUT "${WEB_BUILD_STAMP}"
    COMMAND ${WEB_NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch "${WEB_BUILD_STAMP}"
    DEPENDS "${WEB_CI_STAMP}" ${WEB_SOURCES}
      "${WEB_DIR}/index.html" "${WEB_DIR}/vite.config.ts" "${WEB_DIR}/tsconfig.json"
      "${WEB_DIR}/tailwind.config.js" "${WEB_DIR}/postcss.config.js"
    WORKING_DIRECTORY "${WEB_DIR}"
    COMMENT "Building the web client (npm run build)" VERBATIM)
  add_custom_target(webclient_packages DEPENDS "${WEB_CI_STAMP}")
endif()

file(GLOB_RECURSE WEB_FILES CONFIGURE_DEPENDS "${WEB_DIST}/*")
string(JOIN "\n" WEB_LIST ${WEB_FILES})
file(CONFIGURE OUTPUT "${WEB_STAMPS}/dist-files.txt" CONTENT "${WEB_LIST}\n")

set(WEB_EMBEDDED "${WEB_STAMPS}/embedded_files.cpp")
add_custom_command(OUTPUT "${WEB_EMBEDDED}"
  COMMAND embedgen "${WEB_DIST}" "${WEB_EMBEDDED}"
  DEPENDS embedgen ${WEB_BUILD_STAMP} ${WEB_FILES} "${WEB_STAMPS}/dist-files.txt"
  COMMENT "Embedding the web client" VERBATIM)
add_library(auralcrate_webassets STATIC "${WEB_EMBEDDED}")
target_include_directories(auralcrate_webassets PUBLIC "${CMAKE_SOURCE_DIR}/src")

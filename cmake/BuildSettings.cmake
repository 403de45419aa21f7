# Deployment values, compiled into the binary and never read at run time.
# The defaults are safe for development: the service host is a reserved name that never
# reaches a real third party, and the update key is a development key whose secret half
# was never kept, so a default build cannot be offered any update.

set(DORVI_SERVICE_HOST "dorvi.example" CACHE STRING "Host name of the service's live site")
set(DORVI_APP_SCHEME "dorvi" CACHE STRING "Private URL scheme that serves the embedded pages")
set(DORVI_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjJBOTI1OEIwNjVGMjBEQwpSV1RjSUY4R2l5V3BZdW5wMWh4endEVFIxN3o1S3J1NlNFdFdaZGM5bHlqa1NDVk41NG5MNDBQMAo="
    CACHE STRING "Base64 of the minisign public key file that signs updates")
set(DORVI_UPDATE_PORT "" CACHE STRING "Port of the update endpoint; empty for the HTTPS default")
# The signed APT repository that dorvi-release apt-repo writes, and the public key that signs
# it (gpg --export): the .deb adds the repository to apt's sources with that key as its only
# trusted one, so apt upgrade installs new releases. Empty: the .deb adds no source.
set(DORVI_APT_REPOSITORY "" CACHE STRING "https URL of the app's APT repository; empty for none")
set(DORVI_APT_KEYRING "" CACHE FILEPATH "Public key file that signs the APT repository")
# Test builds only: the web engine's fake camera and microphone take the machine's place, so
# the end-to-end tests can capture without devices. Never on in a build that is shipped.
option(DORVI_MOCK_CAPTURE_DEVICES "Use the web engine's mock capture devices (tests only)" OFF)
# Test builds only: lets the end-to-end tests stand in faults this machine cannot make (a GPU
# whose pages never show). Never on in a build that is shipped.
option(DORVI_TEST_FAULTS "Let the tests force faults of the machine (tests only)" OFF)
# As C++ spells them, for build_settings.h.in.
foreach(_dorvi_switch DORVI_MOCK_CAPTURE_DEVICES DORVI_TEST_FAULTS)
  if(${_dorvi_switch})
    set(${_dorvi_switch}_VALUE true)
  else()
    set(${_dorvi_switch}_VALUE false)
  endif()
endforeach()

if(NOT DORVI_SERVICE_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "DORVI_SERVICE_HOST must be a lower-case host name, got '${DORVI_SERVICE_HOST}'")
endif()
if(DORVI_APT_REPOSITORY)
  # Written into a deb822 source as it is: one line, nothing apt would read as another field.
  if(NOT DORVI_APT_REPOSITORY MATCHES "^https://[a-z0-9]([a-z0-9.-]*[a-z0-9])?(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "DORVI_APT_REPOSITORY must be an https URL of a folder, got '${DORVI_APT_REPOSITORY}'")
  endif()
  if(NOT DORVI_APT_KEYRING OR NOT EXISTS "${DORVI_APT_KEYRING}")
    message(FATAL_ERROR "DORVI_APT_REPOSITORY needs DORVI_APT_KEYRING, the file of the public key that signs it (gpg --export KEY > FILE)")
  endif()
endif()
if(NOT DORVI_APP_SCHEME MATCHES "^[a-z][a-z0-9+.-]*$")
  message(FATAL_ERROR "DORVI_APP_SCHEME must be a URL scheme name, got '${DORVI_APP_SCHEME}'")
endif()

set(DORVI_WWW_HOST "www.${DORVI_SERVICE_HOST}")
# Reverse-DNS form of the service's domain, followed by ".desktop".
string(REPLACE "." ";" _dorvi_labels "${DORVI_SERVICE_HOST}")
list(REVERSE _dorvi_labels)
list(JOIN _dorvi_labels "." DORVI_IDENTIFIER)
set(DORVI_IDENTIFIER "${DORVI_IDENTIFIER}.desktop")
if(DORVI_UPDATE_PORT)
  set(DORVI_UPDATE_ENDPOINT "https://${DORVI_SERVICE_HOST}:${DORVI_UPDATE_PORT}/desktop/latest.json")
else()
  set(DORVI_UPDATE_ENDPOINT "https://${DORVI_SERVICE_HOST}/desktop/latest.json")
endif()
set(DORVI_PRODUCT_NAME "Dorvi")
# The project's version unless a build names another (the demo builds its update as a
# newer version of the same sources).
if(NOT DORVI_VERSION)
  set(DORVI_VERSION "${PROJECT_VERSION}")
endif()

# configure_file rewrites a file only when its text changes: a build of another version
# changes build_version.cpp alone.
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/dorvi/build_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_version.cpp.in
               ${CMAKE_BINARY_DIR}/generated/dorvi/build_version.cpp @ONLY)
add_library(dorvi_build_version STATIC ${CMAKE_BINARY_DIR}/generated/dorvi/build_version.cpp)
target_include_directories(dorvi_build_version PUBLIC ${CMAKE_BINARY_DIR}/generated)
add_library(dorvi_build_settings INTERFACE)
target_include_directories(dorvi_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(dorvi_build_settings INTERFACE dorvi_build_version)

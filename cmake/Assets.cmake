# Copies the run-time assets next to the executable, in the same layout as an installed tree:
#   <root>/app/assets/fonts/Roboto/Roboto-{Regular,Medium,Bold}.ttf
#   <root>/app/assets/certs/ca-bundle.pem
set(VELKANO_ROBOTO_SOURCE "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF")
set(VELKANO_ROBOTO_FACES Roboto-Regular.ttf Roboto-Medium.ttf Roboto-Bold.ttf)
set(VELKANO_ROBOTO_DEST "${VELKANO_ASSET_ROOT}/app/assets/fonts/Roboto")

set(_velkano_asset_outputs)
foreach(face IN LISTS VELKANO_ROBOTO_FACES)
  if(NOT EXISTS "${VELKANO_ROBOTO_SOURCE}/${face}")
    message(FATAL_ERROR "Missing ${VELKANO_ROBOTO_SOURCE}/${face}: run tools/install-deps (fonts-roboto-unhinted)")
  endif()
  add_custom_command(
    OUTPUT "${VELKANO_ROBOTO_DEST}/${face}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VELKANO_ROBOTO_DEST}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELKANO_ROBOTO_SOURCE}/${face}" "${VELKANO_ROBOTO_DEST}/${face}"
    DEPENDS "${VELKANO_ROBOTO_SOURCE}/${face}"
    VERBATIM)
  list(APPEND _velkano_asset_outputs "${VELKANO_ROBOTO_DEST}/${face}")
endforeach()

# The authorities that verify the maker's server (the Mozilla set as Debian ships it):
#   <root>/app/assets/certs/ca-bundle.pem
set(VELKANO_CA_BUNDLE_SOURCE "/etc/ssl/certs/ca-certificates.crt")
set(VELKANO_CA_BUNDLE_DEST "${VELKANO_ASSET_ROOT}/app/assets/certs/ca-bundle.pem")
if(NOT EXISTS "${VELKANO_CA_BUNDLE_SOURCE}")
  message(FATAL_ERROR "Missing ${VELKANO_CA_BUNDLE_SOURCE}: run tools/install-deps (ca-certificates)")
endif()
add_custom_command(
  OUTPUT "${VELKANO_CA_BUNDLE_DEST}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VELKANO_ASSET_ROOT}/app/assets/certs"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELKANO_CA_BUNDLE_SOURCE}" "${VELKANO_CA_BUNDLE_DEST}"
  DEPENDS "${VELKANO_CA_BUNDLE_SOURCE}"
  VERBATIM)
list(APPEND _velkano_asset_outputs "${VELKANO_CA_BUNDLE_DEST}")

add_custom_target(velkano_assets ALL DEPENDS ${_velkano_asset_outputs})

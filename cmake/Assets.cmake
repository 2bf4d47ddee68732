# Copies the run-time assets next to the executable, in the same layout as an installed tree:
#   <root>/app/assets/fonts/Roboto/Roboto-{Regular,Medium,Bold}.ttf
#   <root>/app/assets/certs/ca-bundle.pem (the authorities that verify the maker's server: the
#   Mozilla set as Debian ships it)
#   <root>/print_materials/*.png (the packaging-material labels, from assets/print_materials/)
set(_velkano_asset_outputs)

# velkano_copy_asset(<source file> <destination file> <Debian package that provides the source>)
function(velkano_copy_asset source dest package)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "Missing ${source}: run tools/install-deps (${package})")
  endif()
  get_filename_component(dest_dir "${dest}" DIRECTORY)
  add_custom_command(
    OUTPUT "${dest}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dest_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${dest}"
    DEPENDS "${source}"
    VERBATIM)
  set(_velkano_asset_outputs ${_velkano_asset_outputs} "${dest}" PARENT_SCOPE)
endfunction()

set(VELKANO_ROBOTO_SOURCE "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF")
set(VELKANO_ROBOTO_FACES Roboto-Regular.ttf Roboto-Medium.ttf Roboto-Bold.ttf)
set(VELKANO_ROBOTO_DEST "${VELKANO_ASSET_ROOT}/app/assets/fonts/Roboto")
foreach(face IN LISTS VELKANO_ROBOTO_FACES)
  velkano_copy_asset("${VELKANO_ROBOTO_SOURCE}/${face}" "${VELKANO_ROBOTO_DEST}/${face}" fonts-roboto-unhinted)
endforeach()

velkano_copy_asset("/etc/ssl/certs/ca-certificates.crt" "${VELKANO_ASSET_ROOT}/app/assets/certs/ca-bundle.pem"
  ca-certificates)

# The packaging-material labels: the program's own artwork (tools/make_print_materials draws it).
set(VELKANO_PRINT_MATERIALS package_medium.png package_large.png package_tshirt.png
  safe_small.png safe_medium.png safe_large.png safe_oversized.png)
foreach(material IN LISTS VELKANO_PRINT_MATERIALS)
  velkano_copy_asset("${PROJECT_SOURCE_DIR}/assets/print_materials/${material}"
    "${VELKANO_ASSET_ROOT}/print_materials/${material}" velkano)
endforeach()

add_custom_target(velkano_assets ALL DEPENDS ${_velkano_asset_outputs})

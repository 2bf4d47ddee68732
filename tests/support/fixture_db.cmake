# The fixture-database builder and the demo pickup point: used by the tests, the benchmarks and tools/make_demo_db, so it is
# defined whenever any of them is built.
add_library(velkano_fixture_db STATIC
  "${CMAKE_CURRENT_LIST_DIR}/fixture_db.h"
  "${CMAKE_CURRENT_LIST_DIR}/fixture_db.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fixture_db_populate.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/demo_db.h"
  "${CMAKE_CURRENT_LIST_DIR}/demo_db.cpp")
velkano_target_defaults(velkano_fixture_db)
target_link_libraries(velkano_fixture_db PUBLIC velkano_core)
target_include_directories(velkano_fixture_db PUBLIC "${PROJECT_SOURCE_DIR}")
